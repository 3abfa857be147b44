# The encryption key and the API key: from the environment at configure time
# (ZUNO_PYRA_ENCRYPTION_KEY, ZUNO_PYRA_API_KEY; set to an empty text counts as set), else
# from build/secrets.env of the source tree, where missing ones are generated once. The keys
# reach only generated/cfg/build_secrets.h (mode 0600) and are never printed.

set(pyra_secrets_file ${CMAKE_SOURCE_DIR}/build/secrets.env)
file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/build)
# Several build folders share the file: one configure at a time reads or writes it.
file(LOCK ${CMAKE_SOURCE_DIR}/build/secrets.env.lock GUARD FILE TIMEOUT 120)

set(pyra_file_ZUNO_PYRA_ENCRYPTION_KEY "")
set(pyra_file_ZUNO_PYRA_API_KEY "")
set(pyra_have_ZUNO_PYRA_ENCRYPTION_KEY FALSE)
set(pyra_have_ZUNO_PYRA_API_KEY FALSE)
if(EXISTS ${pyra_secrets_file})
  file(CHMOD ${pyra_secrets_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(STRINGS ${pyra_secrets_file} pyra_lines REGEX "^ZUNO_PYRA_(ENCRYPTION|API)_KEY=")
  foreach(line IN LISTS pyra_lines)
    if(line MATCHES "^(ZUNO_PYRA_[A-Z_]+)=(.*)$")
      set(pyra_file_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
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

set(pyra_secrets_changed FALSE)
foreach(name IN ITEMS ZUNO_PYRA_ENCRYPTION_KEY ZUNO_PYRA_API_KEY)
  if(DEFINED ENV{${name}})
    set(pyra_secret_${name} "$ENV{${name}}")
  elseif(pyra_have_${name})
    set(pyra_secret_${name} "${pyra_file_${name}}")
  else()
    if(name STREQUAL "ZUNO_PYRA_ENCRYPTION_KEY")
      pyra_new_encryption_key(pyra_secret_${name})
    else()
      pyra_new_uuid(pyra_secret_${name})
    endif()
    set(pyra_file_${name} "${pyra_secret_${name}}")
    set(pyra_have_${name} TRUE)
    set(pyra_secrets_changed TRUE)
  endif()
endforeach()

# Writes a file that only its owner may read; the content never exists under a wider mode.
function(pyra_write_private path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE)
      return()
    endif()
  endif()
  file(TOUCH ${path})
  file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(WRITE ${path} "${content}")
endfunction()

if(pyra_secrets_changed)
  set(content "# Generated once at configure time. Secrets of this work tree: never commit or share.\n")
  foreach(name IN ITEMS ZUNO_PYRA_ENCRYPTION_KEY ZUNO_PYRA_API_KEY)
    if(pyra_have_${name})
      string(APPEND content "${name}=${pyra_file_${name}}\n")
    endif()
  endforeach()
  pyra_write_private(${pyra_secrets_file} "${content}")
  message(STATUS "Generated missing keys into build/secrets.env of the source tree (the API key is read there)")
endif()
file(LOCK ${CMAKE_SOURCE_DIR}/build/secrets.env.lock RELEASE)

string(LENGTH "${pyra_secret_ZUNO_PYRA_ENCRYPTION_KEY}" pyra_key_length)
if(NOT pyra_key_length EQUAL 0 AND NOT pyra_key_length EQUAL 16)
  message(WARNING "ZUNO_PYRA_ENCRYPTION_KEY is not 16 characters long: encryption will abort")
endif()

pyra_c_string(pyra_c_encryption_key "${pyra_secret_ZUNO_PYRA_ENCRYPTION_KEY}")
pyra_c_string(pyra_c_api_key "${pyra_secret_ZUNO_PYRA_API_KEY}")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/cfg)
pyra_write_private(${CMAKE_BINARY_DIR}/generated/cfg/build_secrets.h
"#pragma once
// Generated at configure time. Holds secrets: never print or copy this file.

namespace pyra::cfg::build {

inline constexpr char kEncryptionKey[] = ${pyra_c_encryption_key};
inline constexpr char kAPIKey[] = ${pyra_c_api_key};

}  // namespace pyra::cfg::build
")
# Editing the file reconfigures (a missing file would stop Ninja, so only an existing one).
if(EXISTS ${pyra_secrets_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pyra_secrets_file})
endif()
