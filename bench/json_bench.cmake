find_package(nlohmann_json REQUIRED)
pyra_bench(json_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cc
  DEPS pyra_model nlohmann_json::nlohmann_json)
