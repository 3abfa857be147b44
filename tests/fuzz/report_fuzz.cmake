pyra_fuzz(report_fuzz SANITIZED SOURCE ${CMAKE_CURRENT_LIST_DIR}/report_fuzz.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/report
  DEPS pyra_render pyra_report_assembly pyra_report_interpretation pyra_report_verification
       pyra_devsim pyra_calib pyra_cfg pyra_json pyra_base)
if(NOT PYRA_FUZZ)
  # Whole stacks for the leak check (the asan preset's options otherwise), so that the one
  # suppression of cairo's own loss can name the frame of ours it comes from.
  set_tests_properties(report_fuzz PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0")
endif()
