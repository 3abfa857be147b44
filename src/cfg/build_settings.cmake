# Resolves the build settings and writes generated/cfg/build_settings.h.

if(PYRA_RELEASE_SETTINGS)
  set(pyra_built_at "2025-07-25T14:31:37+0000")
  set(pyra_built_by "cicd")
  set(pyra_built_on "cicd_1364")
  set(pyra_environment "val")
  set(pyra_commit "a93d73f")
else()
  set(pyra_environment "${PYRA_ENVIRONMENT}")

  set(pyra_built_at "${PYRA_BUILT_AT}")
  if(pyra_built_at STREQUAL "")
    # No %z in string(TIMESTAMP): take UTC and write its offset ourselves.
    string(TIMESTAMP pyra_built_at "%Y-%m-%dT%H:%M:%S+0000" UTC)
  endif()

  set(pyra_built_by "${PYRA_BUILT_BY}")
  if(pyra_built_by STREQUAL "")
    if(DEFINED ENV{USER} AND NOT "$ENV{USER}" STREQUAL "")
      set(pyra_built_by "$ENV{USER}")
    else()
      execute_process(COMMAND id -un OUTPUT_VARIABLE pyra_built_by
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE pyra_rc)
      if(NOT pyra_rc EQUAL 0 OR pyra_built_by STREQUAL "")
        set(pyra_built_by "unknown")
      endif()
    endif()
  endif()

  set(pyra_built_on "${PYRA_BUILT_ON}")
  if(pyra_built_on STREQUAL "")
    cmake_host_system_information(RESULT pyra_built_on QUERY HOSTNAME)
    if(pyra_built_on STREQUAL "")
      set(pyra_built_on "unknown")
    endif()
  endif()

  set(pyra_commit "${PYRA_COMMIT}")
  if(pyra_commit STREQUAL "")
    set(pyra_commit "unknown")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE pyra_git_commit OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE pyra_rc)
      if(pyra_rc EQUAL 0 AND pyra_git_commit MATCHES "^[0-9a-f]+$")
        set(pyra_commit "${pyra_git_commit}")
      endif()
    endif()
  endif()
endif()

# A C string literal of a text.
function(pyra_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

foreach(s IN ITEMS built_at built_by built_on environment commit)
  pyra_c_string(pyra_c_${s} "${pyra_${s}}")
endforeach()
pyra_c_string(pyra_c_name "${PYRA_APP_NAME}")
pyra_c_string(pyra_c_version "${PYRA_APP_VERSION}")
pyra_c_string(pyra_c_host "${PYRA_LISTEN_HOST}")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/build_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/cfg/build_settings.h @ONLY)
