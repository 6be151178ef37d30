# Shared build settings and helpers for every module.

set(OST_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# GCC 12 reports false -Wrestrict (and related) errors inside std::string when
# it inlines at -O3; they are known compiler faults, not ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND OST_WARNINGS -Wno-restrict)
endif()

# Game-rule code (world/, rules/) rounds alike on every machine of a network
# game: no contraction of a multiply and an add into one fused operation, and
# no fast-math reordering.
set(OST_RULES_FP_FLAGS -ffp-contract=off -fno-fast-math)

set(OST_SANITIZER_FLAGS "")
if(OST_SANITIZE STREQUAL "address")
  set(OST_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(OST_SANITIZE STREQUAL "thread")
  set(OST_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT OST_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OST_SANITIZE must be empty, address or thread")
endif()
if(OST_SANITIZER_FLAGS)
  add_compile_options(${OST_SANITIZER_FLAGS})
  add_link_options(${OST_SANITIZER_FLAGS})
endif()

find_package(Threads REQUIRED)

# ost_add_library(NAME SOURCES... [DEPS targets...] [PUBLIC_INCLUDE dir])
# One static library per module. The repository root is on the include path,
# so headers are included as "engine/Data/Data.h", "platform/Streams.h".
function(ost_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OST_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# ost_add_test(NAME SOURCES... [DEPS targets...] [THREADED] [LABEL label])
# A GoogleTest executable. THREADED tests also run in the thread-sanitizer
# build (label "threaded"); the others carry the label "plain", or the LABEL
# given ("long": runs of minutes that only the normal build runs).
function(ost_add_test name)
  cmake_parse_arguments(ARG "THREADED" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(ARG_THREADED)
    set(labels threaded)
  elseif(ARG_LABEL)
    set(labels ${ARG_LABEL})
  else()
    set(labels plain)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# ost_add_tool(NAME SOURCES... [DEPS targets...]): a command-line program.
function(ost_add_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# ost_add_bench(NAME SOURCES... [DEPS targets...]): a Google Benchmark program.
function(ost_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# ost_add_module(NAME): the static library of one module folder, built from
# every .cpp in the folder. Its link dependencies are declared in Deps-*.cmake
# files beside the sources (target_link_libraries(NAME PUBLIC ...)), so that
# the parts of a module can be developed and declared separately.
function(ost_add_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// no sources yet\n")
    set(srcs ${empty})
  endif()
  ost_add_library(${name} SOURCES ${srcs} DEPS ost_platform)
  file(GLOB dep_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Deps-*.cmake)
  foreach(f IN LISTS dep_files)
    include(${f})
  endforeach()
endfunction()
