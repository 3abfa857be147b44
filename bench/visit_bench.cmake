pyra_bench(visit_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/visit_bench_main.cc ${CMAKE_CURRENT_LIST_DIR}/visit_bench_common.cc
          ${CMAKE_CURRENT_LIST_DIR}/visit_post_bench.cc ${CMAKE_CURRENT_LIST_DIR}/visit_whole_bench.cc
          ${CMAKE_CURRENT_LIST_DIR}/visit_first_bench.cc ${CMAKE_CURRENT_LIST_DIR}/visit_starts_bench.cc
          ${CMAKE_CURRENT_LIST_DIR}/visit_append.cc
          ${CMAKE_CURRENT_LIST_DIR}/visit_processes_bench.cc ${CMAKE_SOURCE_DIR}/tests/visit/service.cc
  DEPS pyra_test_support pyra_visit pyra_api pyra_devsim CURL::libcurl Threads::Threads)

# Preloaded into the start benchmark's children to present a host with more CPUs (see the
# file). Not instrumented, as a preloaded library comes before a sanitizer's runtime.
add_library(pyra_presented_cpus MODULE ${CMAKE_CURRENT_LIST_DIR}/presented_cpus.cc)
target_compile_options(pyra_presented_cpus PRIVATE -fno-sanitize=all)
target_link_options(pyra_presented_cpus PRIVATE -fno-sanitize=all)
target_link_libraries(pyra_presented_cpus PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(visit_bench pyra_presented_cpus)
target_compile_definitions(visit_bench PRIVATE
  PYRA_PRESENTED_CPUS_SHIM="$<TARGET_FILE:pyra_presented_cpus>")
