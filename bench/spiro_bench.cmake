pyra_bench(spiro_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/spiro_bench.cc
  DEPS pyra_spiro)
