# tarn_add_test(NAME SOURCES ... LIBS ...): one GoogleTest program, registered with ctest.
function(tarn_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "TARN_TEST_BIN_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# tarn_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark program (not run by ctest).
function(tarn_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# tarn_add_fuzzer(NAME SOURCES ... LIBS ... [CORPUS dir]): a libFuzzer target.
# With TARN_FUZZ (clang) it links against libFuzzer; otherwise it links a small driver that
# runs the target over the files named on its command line, and ctest runs it over the
# committed seed corpus so that every build exercises the target once.
function(tarn_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TARN_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cc)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT TARN_FUZZ AND ARG_CORPUS)
    add_test(NAME ${name}_corpus COMMAND ${name} ${ARG_CORPUS})
  endif()
endfunction()
