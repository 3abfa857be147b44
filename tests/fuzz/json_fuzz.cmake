pyra_fuzz(json_fuzz SANITIZED SOURCE ${CMAKE_CURRENT_LIST_DIR}/json_fuzz.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/json DEPS pyra_model)
