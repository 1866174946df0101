# Test helpers shared by every folder's tests/ directory.
if(OSTREL_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_library(ostrel_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(ostrel_test_main PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(ostrel_test_main PUBLIC GTest::gtest GTest::gmock)
endif()

# ostrel_add_tests(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers each of its tests with CTest.
# Window tests draw with Qt's offscreen platform (see tests/support/test_main.cpp).
function(ostrel_add_tests name)
  if(NOT OSTREL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ostrel_test_main)
  # Failures print the project's types as texts, not as dumps of their bytes
  # (tests/support/test_printers.h): every test program from the dataset
  # framework up, whose tests compare texts, values and money, has it in each
  # file; the storage engine's, which hold none of the window types, include
  # it where they compare files.
  if(NOT CMAKE_CURRENT_SOURCE_DIR MATCHES "/storage/")
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/test_printers.h)
  endif()
  # CTest starts a test program once for every test. Linked at a fixed
  # address, a program of this size skips the millions of relocations a
  # position-independent one pays at each start.
  target_link_options(${name} PRIVATE -no-pie)
  # The sanitizer build optimises the program's code (see CMakeLists.txt);
  # the tests' own files, slow to compile optimised, are left at -O0.
  if(OSTREL_SANITIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  # The sanitizer build runs several times slower: the kill-point runs of the
  # crash tests need the longer limit there.
  if(OSTREL_SANITIZE)
    set(timeout 1200)
  else()
    set(timeout 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout})
endfunction()
