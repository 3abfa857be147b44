pyra_bench(memory_soak
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_soak.cc ${CMAKE_SOURCE_DIR}/tests/visit/service.cc
  DEPS pyra_test_support pyra_visit pyra_api pyra_devsim Threads::Threads)
