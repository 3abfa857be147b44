# The keys of a new work tree. The service reads its keys when it starts (from the
# environment or the file named by ZUNO_PYRA_SECRETS_FILE); nothing of them goes into the
# build. For a new user, configure generates the missing ones once into build/secrets.env of
# the source tree (mode 0600, ignored by git), which scripts/run.sh and the tests use. The
# keys are never printed.

set(pyra_secrets_file ${CMAKE_SOURCE_DIR}/build/secrets.env)
file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/build)
# Several build folders share the file: one configure at a time reads or writes it.
file(LOCK ${CMAKE_SOURCE_DIR}/build/secrets.env.lock GUARD FILE TIMEOUT 120)

set(pyra_have_ZUNO_PYRA_ENCRYPTION_KEY FALSE)
set(pyra_have_ZUNO_PYRA_API_KEY FALSE)
set(pyra_secrets_old "")
if(EXISTS ${pyra_secrets_file})
  file(CHMOD ${pyra_secrets_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(READ ${pyra_secrets_file} pyra_secrets_old)
  file(STRINGS ${pyra_secrets_file} pyra_lines REGEX "^ZUNO_PYRA_(ENCRYPTION|API)_KEY=")
  foreach(line IN LISTS pyra_lines)
    if(line MATCHES "^(ZUNO_PYRA_[A-Z_]+)=")
      set(pyra_have_${CMAKE_MATCH_1} TRUE)
    endif()
  endforeach()
endif()

# Random bytes from the system's secure source, as lower-case hex.
function(pyra_random_hex out bytes)
  file(READ /dev/urandom hex LIMIT ${bytes} HEX)
  string(LENGTH "${hex}" n)
  math(EXPR want "${bytes} * 2")
  if(NOT n EQUAL want)
    message(FATAL_ERROR "cannot read the secure random source /dev/urandom")
  endif()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# 16 characters from a 64-letter alphabet: 96 random bits, no bias.
function(pyra_new_encryption_key out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")
  pyra_random_hex(hex 16)
  set(key "")
  foreach(i RANGE 0 30 2)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    math(EXPR idx "0x${byte} & 63")
    string(SUBSTRING "${alphabet}" ${idx} 1 c)
    string(APPEND key "${c}")
  endforeach()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# A version-4 UUID in its 36-character text form.
function(pyra_new_uuid out)
  pyra_random_hex(h 16)
  string(SUBSTRING "${h}" 16 1 v)
  math(EXPR vi "0x${v} & 3")
  string(SUBSTRING "89ab" ${vi} 1 variant)
  string(SUBSTRING "${h}" 0 8 a)
  string(SUBSTRING "${h}" 8 4 b)
  string(SUBSTRING "${h}" 13 3 c)
  string(SUBSTRING "${h}" 17 3 d)
  string(SUBSTRING "${h}" 20 12 e)
  set(${out} "${a}-${b}-4${c}-${variant}${d}-${e}" PARENT_SCOPE)
endfunction()

# Missing keys are added; the lines already there stay as they are.
set(pyra_secrets_new "${pyra_secrets_old}")
if(pyra_secrets_new STREQUAL "")
  set(pyra_secrets_new
      "# Generated once at configure time. Secrets of this work tree: never commit or share.\n")
elseif(NOT pyra_secrets_new MATCHES "\n$")
  string(APPEND pyra_secrets_new "\n")
endif()
if(NOT pyra_have_ZUNO_PYRA_ENCRYPTION_KEY)
  pyra_new_encryption_key(pyra_key)
  string(APPEND pyra_secrets_new "ZUNO_PYRA_ENCRYPTION_KEY=${pyra_key}\n")
endif()
if(NOT pyra_have_ZUNO_PYRA_API_KEY)
  pyra_new_uuid(pyra_key)
  string(APPEND pyra_secrets_new "ZUNO_PYRA_API_KEY=${pyra_key}\n")
endif()
if(NOT pyra_secrets_new STREQUAL pyra_secrets_old)
  # The content never exists under a wider mode.
  file(TOUCH ${pyra_secrets_file})
  file(CHMOD ${pyra_secrets_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(WRITE ${pyra_secrets_file} "${pyra_secrets_new}")
  message(STATUS "Generated missing keys into build/secrets.env of the source tree (the API key is read there)")
endif()
file(LOCK ${CMAKE_SOURCE_DIR}/build/secrets.env.lock RELEASE)

# Builds of earlier versions kept the keys in generated headers: remove them.
file(REMOVE ${CMAKE_BINARY_DIR}/generated/cfg/build_secrets.h
            ${CMAKE_BINARY_DIR}/generated/weather/deployment_key.h)
