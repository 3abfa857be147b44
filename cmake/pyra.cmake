# pyra_library(NAME SOURCES ... DEPS ...): the library of one src/ folder.
function(pyra_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(pyra_${name} STATIC ${A_SOURCES})
  target_include_directories(pyra_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(pyra_${name} PUBLIC ${A_DEPS})
endfunction()

# The run under AddressSanitizer and UndefinedBehaviorSanitizer (the asan presets) takes the
# tests marked for it where they are declared: they carry the label PYRA_SANITIZED_LABEL,
# which its test preset selects, and what they run is built by the target sanitized_tests,
# which its build preset builds. pyra_test and pyra_fuzz mark theirs with SANITIZED.
set(PYRA_SANITIZED_LABEL sanitized)
add_custom_target(sanitized_tests)

# pyra_sanitized([TESTS name ...] [TARGETS target ...]): marks tests added with add_test (in
# the folder that added them) for the sanitizer run, and builds the targets they run for it.
function(pyra_sanitized)
  cmake_parse_arguments(A "" "" "TESTS;TARGETS" ${ARGN})
  if(A_TESTS)
    set_property(TEST ${A_TESTS} APPEND PROPERTY LABELS ${PYRA_SANITIZED_LABEL})
  endif()
  if(A_TARGETS)
    add_dependencies(sanitized_tests ${A_TARGETS})
  endif()
endfunction()

# pyra_test(NAME [SANITIZED] SOURCES ... DEPS ... [PROPERTIES ...]): one GoogleTest binary,
# its cases registered with ctest, each with the given test properties; SANITIZED: they are
# in the sanitizer run too.
function(pyra_test name)
  cmake_parse_arguments(A "SANITIZED" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PYRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(labels "")
  if(A_SANITIZED)
    set(labels LABELS ${PYRA_SANITIZED_LABEL})
    pyra_sanitized(TARGETS ${name})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${A_PROPERTIES} ${labels})
endfunction()

# pyra_embedded_source(ASM FILES ... [REPLACE NAME FILE ...]): writes the assembler file
# that compiles the data files in with .incbin, each named by its path below data/. A name
# given under REPLACE takes its bytes from the FILE after it (a test's broken copy).
function(pyra_embedded_source asm)
  cmake_parse_arguments(A "" "" "FILES;REPLACE" ${ARGN})
  set(content "    .section .rodata\n")
  set(index 0)
  set(table "")
  set(names "")
  set(inputs "")
  foreach(f IN LISTS A_FILES)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/data ${f})
    list(FIND A_REPLACE ${rel} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET A_REPLACE ${at} f)
    endif()
    list(APPEND inputs ${f})
    string(APPEND content
      "    .balign 16\npyra_embed_${index}:\n    .incbin \"${f}\"\npyra_embed_${index}_end:\n    .byte 0\n")
    string(APPEND table "    .quad pyra_embed_name_${index}, pyra_embed_${index}, pyra_embed_${index}_end - pyra_embed_${index}\n")
    string(APPEND names "pyra_embed_name_${index}:\n    .asciz \"${rel}\"\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND content "${names}")
  string(APPEND content "    .section .data.rel.ro,\"aw\"\n    .balign 8\n    .globl pyra_embedded_table\npyra_embedded_table:\n${table}")
  string(APPEND content "    .globl pyra_embedded_count\npyra_embedded_count:\n    .quad ${index}\n")
  string(APPEND content "    .section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT ${asm} CONTENT "${content}")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${inputs}")
endfunction()

# pyra_embed(TARGET FILES ...): compiles data files into TARGET with .incbin. Each file is
# reachable through base/embedded.h by its path below data/.
function(pyra_embed target)
  set(asm ${CMAKE_BINARY_DIR}/generated/embedded_data.S)
  pyra_embedded_source(${asm} FILES ${ARGN})
  target_sources(${target} PRIVATE ${asm})
endfunction()

# pyra_fuzz(NAME [SANITIZED] SOURCE file CORPUS dir DEPS ...): a libFuzzer target under
# PYRA_FUZZ, otherwise a ctest that feeds every file of the corpus folder through the same
# entry point; SANITIZED: that ctest is in the sanitizer run too.
function(pyra_fuzz name)
  cmake_parse_arguments(A "SANITIZED" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(PYRA_FUZZ)
    add_executable(${name} ${A_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${name} ${A_SOURCE} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cc)
    add_test(NAME ${name} COMMAND ${name} ${A_CORPUS})
    if(A_SANITIZED)
      pyra_sanitized(TESTS ${name} TARGETS ${name})
    endif()
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# pyra_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program.
function(pyra_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE PYRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
