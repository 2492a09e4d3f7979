# Build rules shared by every folder of the project.

# Floating-point order is part of the engines' behaviour: no contraction into
# FMA, no fast-math, the x86-64 baseline only. The optimisation level is fixed
# so that a test can build the same code at -O0 and compare bit for bit.
set(VELMORA_ENGINE_OPT "-O2" CACHE STRING "Optimisation level of engine code")
function(velmora_engine_code target)
  target_compile_options(${target} PRIVATE
    ${VELMORA_ENGINE_OPT} -ffp-contract=off -fno-fast-math
    -fvisibility=hidden -fvisibility-inlines-hidden
    -Wall -Wextra)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# The runtime's wide kernels: each file compiled for its width alone (never
# FMA: products are rounded before their sums), and called only on a
# processor that has it. Source properties hold in one folder: every folder
# that builds the runtime's sources calls this. An engine's own wide kernels
# take the same flags through velmora_wide_kernel_files.
function(velmora_wide_kernel_files avx2_file avx512_file)
  set_source_files_properties(${avx2_file} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma")
  set_source_files_properties(${avx512_file} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mno-fma")
endfunction()
function(velmora_wide_kernel_flags runtime_src)
  velmora_wide_kernel_files(${runtime_src}/linalg/wide_avx2.cpp ${runtime_src}/linalg/wide_avx512.cpp)
endfunction()

# One engine library: func/NAME.so exporting its entry point alone, the C name
# given as ENTRY. A version script hides everything else, the weak template
# instances that visibility flags cannot reach included; a test per module
# lists its dynamic symbols.
set(VELMORA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(velmora_engine_module name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_ENTRY)
    message(FATAL_ERROR "velmora_engine_module(${name}): name the exported entry point with ENTRY <symbol>")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  velmora_engine_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports)
  file(WRITE ${script} "{\n  global: ${ARG_ENTRY};\n  local: *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--version-script=${script})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${VELMORA_FUNC_DIR}
    LINK_DEPENDS ${script})
  # The modules the program loads (test probes are not among them).
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
  if(NOT in_tests EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY VELMORA_PROGRAM_MODULES ${name})
  endif()
  if(VELMORA_BUILD_TESTS)
    add_test(NAME ${name}_exports
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${name}> -DENTRY=${ARG_ENTRY}
              -P ${VELMORA_CMAKE_DIR}/CheckModuleExports.cmake)
  endif()
endfunction()

# A GoogleTest executable registered with CTest, run in the build folder
# (the working folder), each test case discovered separately.
function(velmora_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# A Qt Test executable run offscreen in the build folder.
function(velmora_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt5::Test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
