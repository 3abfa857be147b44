pyra_bench(report_params_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_params_bench.cc DEPS pyra_report_fot)
