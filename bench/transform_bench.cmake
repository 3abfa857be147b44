if(NOT TARGET pyra_devsim)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools/devsim ${CMAKE_BINARY_DIR}/tools/devsim)
endif()
pyra_bench(transform_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/transform_bench.cc
  DEPS pyra_transform pyra_devsim)
