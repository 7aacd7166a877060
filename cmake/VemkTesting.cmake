# Test helpers shared by every folder under tests/.
#
# CTest names begin with the area they test ("i18n/...", "logging/...", "middleware/rm/..."), so
# `ctest -R '^logging/'` runs one area alone.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# How long listing one executable's tests may take. Listing starts the executable (in a sandbox, for the
# scenarios that run each case alone), which on a busy machine takes far longer than CMake's 5 s default;
# a listing that times out leaves ctest with nothing to run.
set(VEMK_DISCOVERY_TIMEOUT 120)

# vemk_gtest(AREA area NAME exe SOURCES ... [LIBS ...])
# Builds one GoogleTest executable and registers each of its tests as "AREA/Suite.Case".
function(vemk_gtest)
  cmake_parse_arguments(T "" "AREA;NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Each property value must be a single list element: discovery splits lists and loses escaped ';'.
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_AREA}/" DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT ${VEMK_DISCOVERY_TIMEOUT}
                       PROPERTIES ENVIRONMENT "VEMK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                                  ENVIRONMENT_MODIFICATION "VEMK_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()

# vemk_sandboxed_gtest(AREA area NAME exe SOURCES ... [LIBS ...] [EACH_CASE] [SANDBOX runner options...])
# Builds one GoogleTest executable that needs the fixed paths and registers it as the single test
# "AREA/exe", run inside platform/sandbox/run with the given options. With EACH_CASE every test of the
# executable is a test of its own, "AREA/exe.Suite.Case", in a sandbox of its own: for scenarios that spend
# their time in the program's own intervals, so that they wait side by side instead of one after another.
function(vemk_sandboxed_gtest)
  cmake_parse_arguments(T "EACH_CASE" "AREA;NAME" "SOURCES;LIBS;SANDBOX" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(sandbox ${CMAKE_SOURCE_DIR}/platform/sandbox/run --build ${CMAKE_BINARY_DIR} ${T_SANDBOX} --)
  if(T_EACH_CASE)
    # Discovery lists the tests inside the sandbox too, as the runner of every listed test.
    set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${sandbox})
    gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_AREA}/${T_NAME}." DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT ${VEMK_DISCOVERY_TIMEOUT})
  else()
    add_test(NAME ${T_AREA}/${T_NAME} COMMAND ${sandbox} $<TARGET_FILE:${T_NAME}>)
  endif()
endfunction()

# vemk_precompile_gtest(DIR): every target defined in DIR and in its subdirectories that links GoogleTest
# itself reuses one precompiled header of GoogleTest and GoogleMock, whose parsing is most of the cost of
# compiling a test source. Called once, at the end of tests/, so every test picks it up however it is
# declared. A precompiled header must be used with the flags it was made with: the holder is declared in
# DIR, whose flags every test shares (a test may add definitions and include directories, not options).
# Only with clang: g++ 12 forgets that the headers in its precompiled header are system headers and then
# reports the standard library's own false positives (-Warray-bounds inside std::string) in every test.
# Not under a compiler launcher either: a compiler cache cannot store a compilation that reads a
# precompiled header, and it already saves the parse that the header would.
function(vemk_precompile_gtest dir)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  if(NOT TARGET vemk_gtest_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vemk_gtest_pch.cpp
         CONTENT "// Holds the precompiled GoogleTest headers that the tests reuse.\n")
    add_library(vemk_gtest_pch OBJECT ${CMAKE_BINARY_DIR}/vemk_gtest_pch.cpp)
    target_link_libraries(vemk_gtest_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vemk_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" AND NOT target STREQUAL vemk_gtest_pch)
      get_target_property(libs ${target} LINK_LIBRARIES)
      vemk_sets_feature_macros(${target} own_macros)
      if(libs MATCHES "GTest::" AND NOT own_macros)
        target_precompile_headers(${target} REUSE_FROM vemk_gtest_pch)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vemk_precompile_gtest(${subdir})
  endforeach()
endfunction()

# vemk_sets_feature_macros(target out): out is TRUE when the target, or a library it links, defines a macro
# that selects what the C library's headers declare (such as FUSE's _FILE_OFFSET_BITS). The precompiled
# header was parsed without it, so such a target parses the headers itself. The target of a pkg-config
# module declared in a folder below cannot be looked into from here, and a module's Cflags may define such
# a macro (FUSE's do), so it counts as one.
function(vemk_sets_feature_macros target out)
  set(found FALSE)
  set(pending ${target})
  set(seen "")
  while(pending AND NOT found)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    elseif(NOT TARGET ${item})
      if(item MATCHES "^PkgConfig::")
        set(found TRUE)
      endif()
      continue()
    endif()
    list(APPEND seen ${item})
    set(props INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES)
    if(item STREQUAL target)
      list(APPEND props COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
      get_target_property(values ${item} ${prop})
      if(NOT values)
        continue()
      endif()
      if(prop MATCHES "LINK_LIBRARIES$")
        list(APPEND pending ${values})
      elseif(values MATCHES "(^|;|-D)_[A-Z_]+(=|;|$)")
        set(found TRUE)
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vemk_fuzz(AREA area NAME exe SOURCES ... [INSTRUMENT lib...] [LIBS ...] CORPUS dir MIN_EDGES n [SECONDS n])
# Builds a libFuzzer target and a CTest test that runs it briefly over its seed corpus.
#
# The fuzzer is guided by the coverage of the code it reaches, so the code under test must carry the
# fuzzer's instrumentation: what SOURCES lists is compiled with it, and so is every library named in
# INSTRUMENT, whose sources are compiled into the target (with the library's include directories,
# definitions and options). The library is linked as well, for what it links: its own archive members
# are never pulled, as the target already defines all they define. LIBS are linked as they are built,
# uninstrumented. The test fails when the fuzzer finds a fault, and when its run reaches fewer than
# MIN_EDGES coverage edges ("cov:" as libFuzzer prints it): the least that reaching the code under test
# gives, so a target that has gone blind fails instead of passing quietly.
function(vemk_fuzz)
  if(NOT VEMK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "AREA;NAME;CORPUS;SECONDS;MIN_EDGES" "SOURCES;LIBS;INSTRUMENT" ${ARGN})
  if(NOT F_MIN_EDGES MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "vemk_fuzz(${F_NAME}): MIN_EDGES must name the least coverage its run reaches")
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 5)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  foreach(lib IN LISTS F_INSTRUMENT)
    vemk_fuzz_compile_in(${F_NAME} ${lib})
  endforeach()
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_test(NAME ${F_AREA}/fuzz.${F_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/vemk_fuzz_run $<TARGET_FILE:${F_NAME}>
                   ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus ${F_CORPUS} ${F_SECONDS} ${F_MIN_EDGES})
endfunction()

# vemk_fuzz_compile_in(target lib): compiles the sources of the static library `lib` into `target` as
# `lib` compiles them, and links `lib` for its usage requirements and what it links.
function(vemk_fuzz_compile_in target lib)
  get_target_property(dir ${lib} SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir})
    target_sources(${target} PRIVATE ${src})
  endforeach()
  target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_OPTIONS>)
  target_link_libraries(${target} PRIVATE ${lib})
endfunction()
