pyra_bench(report_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_bench.cc
  DEPS pyra_render pyra_report_assembly pyra_report_interpretation pyra_devsim pyra_fot pyra_spiro
       pyra_fot_reference pyra_spiro_reference pyra_transform pyra_calib pyra_cfg pyra_json pyra_base)
