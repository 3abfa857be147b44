# Whole requests through the HTTP application. Its seeds come from route_seeds (written into
# corpus/route and kept there); the run script is scripts/fuzz-route.sh.
set(PYRA_ROUTE_DEPS pyra_test_support pyra_api pyra_visit pyra_render pyra_fot pyra_calib pyra_storage
    pyra_encryption pyra_cfg pyra_logging pyra_devsim pyra_json pyra_model pyra_base fmt::fmt)
pyra_fuzz(route_fuzz SANITIZED SOURCE ${CMAKE_CURRENT_LIST_DIR}/route_fuzz.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/route DEPS ${PYRA_ROUTE_DEPS})
add_executable(route_seeds ${CMAKE_CURRENT_LIST_DIR}/route_seeds_main.cc)
target_include_directories(route_seeds PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(route_seeds PRIVATE pyra_devsim pyra_json pyra_model pyra_base)
if(NOT PYRA_FUZZ)
  # Whole stacks for the leak check, as for the report target (cairo's own loss).
  set_tests_properties(route_fuzz PROPERTIES TIMEOUT 900 ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0")
endif()
