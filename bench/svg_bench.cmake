pyra_bench(svg_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/svg_bench.cc DEPS pyra_svg)
