# Needs the visit library (persistence) and the S3-compatible server of tests/peers.
if(TARGET pyra_visit)
  pyra_bench(storage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_bench.cc
    DEPS pyra_visit pyra_storage pyra_encryption pyra_json)
endif()
