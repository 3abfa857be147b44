pyra_bench(visit_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/visit_bench.cc ${CMAKE_CURRENT_LIST_DIR}/visit_append.cc
          ${CMAKE_SOURCE_DIR}/tests/visit/service.cc
  DEPS pyra_visit pyra_api pyra_devsim CURL::libcurl Threads::Threads)
