pyra_fuzz(transform_fuzz SANITIZED SOURCE ${CMAKE_CURRENT_LIST_DIR}/transform_fuzz.cc
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/transform DEPS pyra_transform)
