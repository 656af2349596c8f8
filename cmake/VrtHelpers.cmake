# One static library per src/ folder: every .cpp in the folder (not in sub-folders)
# belongs to it. Dependencies are given explicitly so that a module can only use
# the modules below it.
function(vrt_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER _src INCLUDE REGEX "\\.(cpp|qrc)$")
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A module without code yet still carries its place in the dependency chain.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One Qt Test executable per tst_*.cpp in the calling folder, linked to the given
# libraries only. Helper sources of the folder (no tst_ prefix) are shared by all; tests/support
# holds header-only fixtures that tests of several folders include.
function(vrt_qt_tests)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB _support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support_*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/support_*.h)
  get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_target ${_dir}_${_n})
    add_executable(${_target} ${_t} ${_support})
    target_link_libraries(${_target} PRIVATE ${ARG_LIBS} Qt6::Test)
    target_include_directories(${_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                               ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(${_target} PRIVATE
      VRT_BIN_DIR="${PROJECT_BINARY_DIR}" VRT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${_dir}.${_n} COMMAND ${_target})
    set_tests_properties(${_dir}.${_n} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VRT_BIN_DIR=${PROJECT_BINARY_DIR}"
      TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABEL}")
  endforeach()
endfunction()

# Tests that skip when the machine lacks what they need (a server, a user, a bus): CTest reports
# such a run as "Skipped", never "Passed" (a run that also failed stays "Failed"), and
# scripts/test fails on any skipped test.
function(vrt_skip_is_visible)
  set_tests_properties(${ARGN} PROPERTIES
    SKIP_REGULAR_EXPRESSION "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped")
endfunction()

# The users scripts/test sets up as the package does (an operator in vrt900-rt, one outside,
# an engineer in vrt900-engineer).
set(VRT_TEST_USERS "VRT_RT_OPERATOR=vrt900-operator;VRT_RT_OUTSIDER=vrt900-outsider;VRT_ENGINEER=vrt900-engineer-user")

# A libFuzzer target from one source file; registered as a short CTest run.
function(vrt_fuzz_target name source)
  cmake_parse_arguments(ARG "" "SECONDS" "LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${_corpus})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${ARG_SECONDS} -seed=1 -rss_limit_mb=2048 ${_corpus})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
