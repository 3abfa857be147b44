# Preloaded into a benchmark to count where its threads wait for a mutex (see the file).
# Not instrumented, as a preloaded library comes before a sanitizer's runtime.
add_library(pyra_lock_waits MODULE ${CMAKE_CURRENT_LIST_DIR}/lock_waits.cc)
target_compile_options(pyra_lock_waits PRIVATE -fno-sanitize=all)
target_link_options(pyra_lock_waits PRIVATE -fno-sanitize=all)
target_link_libraries(pyra_lock_waits PRIVATE ${CMAKE_DL_LIBS})
