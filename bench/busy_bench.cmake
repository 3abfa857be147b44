pyra_bench(busy_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/busy_bench.cc ${CMAKE_SOURCE_DIR}/tests/visit/service.cc
  DEPS pyra_test_support pyra_visit pyra_api pyra_devsim Threads::Threads)
