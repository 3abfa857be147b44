pyra_bench(fot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fot_bench.cc
  DEPS pyra_fot pyra_transform pyra_devsim pyra_json)
