# Each subsystem is one static library made of every source below its folder, so adding a
# class means adding its files, not editing the build.
#   qv_subsystem(<target> DIR <folder> [EXCLUDE <subfolder>...] [DEPS <targets>...])
function(qv_subsystem target)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/${ARG_DIR}/*.c")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ARG_DIR}/${ex}/")
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per folder under tests/, made of every test source below it.
#   qv_test_folder(<folder> DEPS <targets>...)
function(qv_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(QV_TSAN)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  # testlib/ folders hold libraries that tests load at run time; they have targets of their own.
  list(FILTER srcs EXCLUDE REGEX "/testlib/")
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${folder}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # The test framework's headers dominate a test file's compile time; parse them once per program.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <vector> <string> <cstdint>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT
                       "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Tests that run several threads also run under ThreadSanitizer. The `tsan` flavour builds only
# them: one program per folder from the sources named (with whatever helpers they need), running
# the cases the gtest filter selects, each labelled `threaded`. Mark new threaded cases here:
#   qv_threaded_tests(<folder> SOURCES <files below tests/<folder>> FILTER <gtest filter> DEPS <targets>...)
function(qv_threaded_tests folder)
  cmake_parse_arguments(ARG "" "FILTER" "SOURCES;DEPS" ${ARGN})
  if(NOT QV_TSAN)
    return()
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  string(REPLACE "/" "_" name "test_${folder}_threaded")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} TEST_FILTER "${ARG_FILTER}" DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threaded
                       ENVIRONMENT "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(NOT TARGET qv_threaded_tests)
    add_custom_target(qv_threaded_tests)
  endif()
  add_dependencies(qv_threaded_tests ${name})
endfunction()
