pyra_bench(render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cc
  DEPS pyra_render pyra_report pyra_base)
