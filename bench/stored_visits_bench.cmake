# A new visit's post beside few and many stored visits (the local provider).
pyra_bench(stored_visits_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_visits_bench.cc ${CMAKE_CURRENT_LIST_DIR}/visit_bench_common.cc
          ${CMAKE_SOURCE_DIR}/tests/visit/service.cc
  DEPS pyra_test_support pyra_visit pyra_api pyra_devsim CURL::libcurl Threads::Threads)
