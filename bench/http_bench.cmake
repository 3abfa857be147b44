pyra_bench(http_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_bench.cc
  DEPS pyra_test_support pyra_api pyra_logging pyra_storage pyra_cfg Boost::headers fmt::fmt Threads::Threads)
