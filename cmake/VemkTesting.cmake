# Test helpers shared by every folder under tests/.
#
# CTest names begin with the area they test ("i18n/...", "logging/...", "middleware/rm/..."), so
# `ctest -R '^logging/'` runs one area alone.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# vemk_gtest(AREA area NAME exe SOURCES ... [LIBS ...])
# Builds one GoogleTest executable and registers each of its tests as "AREA/Suite.Case".
function(vemk_gtest)
  cmake_parse_arguments(T "" "AREA;NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Each property value must be a single list element: discovery splits lists and loses escaped ';'.
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_AREA}/" DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "VEMK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                                  ENVIRONMENT_MODIFICATION "VEMK_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()

# vemk_sandboxed_gtest(AREA area NAME exe SOURCES ... [LIBS ...] [SANDBOX runner options...])
# Builds one GoogleTest executable that needs the fixed paths and registers it as the single test
# "AREA/exe", run inside platform/sandbox/run with the given options.
function(vemk_sandboxed_gtest)
  cmake_parse_arguments(T "" "AREA;NAME" "SOURCES;LIBS;SANDBOX" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${T_AREA}/${T_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/platform/sandbox/run --build ${CMAKE_BINARY_DIR} ${T_SANDBOX}
                   -- $<TARGET_FILE:${T_NAME}>)
endfunction()

# vemk_fuzz(AREA area NAME exe SOURCES ... [LIBS ...] CORPUS dir [SECONDS n])
# Builds a libFuzzer target and a CTest test that runs it briefly over its seed corpus.
function(vemk_fuzz)
  if(NOT VEMK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "AREA;NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
  add_test(NAME ${F_AREA}/fuzz.${F_NAME}
           COMMAND sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec \"$0\" -max_total_time=${F_SECONDS} -rss_limit_mb=2048 '${work}' '${F_CORPUS}'"
                   $<TARGET_FILE:${F_NAME}>)
endfunction()
