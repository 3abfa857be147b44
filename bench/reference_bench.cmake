pyra_bench(reference_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reference_bench.cc
  DEPS pyra_fot_reference pyra_spiro_reference)
