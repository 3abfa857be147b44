if(TARGET pyra_fot_diagnostics)
  pyra_bench(fot_diagnostics_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fot_diagnostics_bench.cc
             DEPS pyra_fot_diagnostics pyra_model)
endif()
