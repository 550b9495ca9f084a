# Shared build rules: warnings, sanitizers and the one-library-per-folder convention.

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
# The filters' block forms must give the same bits as their per-sample forms: no fused multiply-adds, whatever the
# target or compiler.
add_compile_options(-ffp-contract=off)

if(KORLIN_SANITIZE)
  # Line tables are all a sanitizer's report needs (file and line in every frame); full debug information costs
  # such a build a third more time.
  add_compile_options(-fsanitize=${KORLIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g1)
  add_link_options(-fsanitize=${KORLIN_SANITIZE})
endif()

# korlin_add_folder_library(NAME [DEPENDS targets...] [PACKAGES targets...])
# Builds every .cpp below the calling folder into one static library; the folder's parent is the include root,
# so code includes "dsp/Fft.h", "platform/iplug/IParam.h" and so on. A folder with no sources yet becomes an
# interface library so that the dependency graph stands from the start.
function(korlin_add_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PACKAGES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PACKAGES})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_PACKAGES})
  endif()
endfunction()

# korlin_add_test_suite(NAME FOLDER LIBS...): one GoogleTest program per tests/ sub-folder. With
# KORLIN_TEST_NAME_FILTER set, only a folder with a test whose name contains that text becomes a program.
function(korlin_add_test_suite name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(KORLIN_TEST_NAME_FILTER)
    # A test's name is its suite and test names (TEST, TEST_F, TEST_P, TYPED_TEST...), after the prefix of an
    # INSTANTIATE_TEST_SUITE_P (whose name ends in TEST_SUITE_P, so the one pattern finds all of them). An edited
    # test file may gain or lose such a test: it configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(wanted FALSE)
    foreach(source IN LISTS sources)
      file(READ ${source} text)
      if(text MATCHES "TEST[A-Z_]*\\([^)]*${KORLIN_TEST_NAME_FILTER}")
        set(wanted TRUE)
        break()
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  add_executable(${name} ${sources})
  # GoogleTest's header is most of what compiling a test file takes: a program reads it once, precompiled, for
  # each file that starts with it (a file that starts otherwise keeps its own order).
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} first LIMIT_COUNT 1 REGEX "^#")
    if(NOT first STREQUAL "#include <gtest/gtest.h>")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KORLIN_TEST_PROGRAMS ${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Under a sanitizer the optimiser's work on the instrumented test code is most of a build, and that code needs no
  # speed: the code it tests keeps the build's level.
  if(KORLIN_SANITIZE)
    target_compile_options(${name} PRIVATE -O1)
    # g++ 12 then reports libstdc++'s string copies, inlined into the tests from the precompiled header, as out of
    # bounds or overflowing (known false reports about the library); the release build still checks the tests.
    target_compile_options(${name} PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow>")
  endif()
  target_compile_definitions(${name} PRIVATE KORLIN_FIXTURE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
                                             KORLIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Instances made by tests keep their data folders in the build tree, never in the user's home.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder}
                       ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data")
endfunction()

# korlin_check_links_without(TARGET FORBIDDEN...): stops the configuration when TARGET links any of FORBIDDEN,
# directly or through other libraries: what the one-way dependencies between the folders rule out stays ruled out.
function(korlin_check_links_without target)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib IN_LIST ARGN)
      message(FATAL_ERROR "${target} links ${lib}")
    endif()
    # A static library's private links are linked into whatever links it too: its own links count as well as
    # those it passes on (where private ones stand as $<LINK_ONLY:...>).
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(deps ${lib} ${property})
      if(deps)
        string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" deps "${deps}")
        list(APPEND pending ${deps})
      endif()
    endforeach()
  endwhile()
endfunction()
