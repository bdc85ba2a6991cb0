# One library per area. Sources are picked up from the area's folder (not its
# sub-folders), so adding a file needs no edit here. Every area is listed in the
# global property VELKOR_AREAS for velkor_precompile_areas().
function(velkor_area name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT srcs)
    # An area whose first file is still to come links as an empty library.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/velkor_${name}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(velkor_${name} STATIC ${srcs})
  set_target_properties(velkor_${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VELKOR_LIBRARY_BATCH_SIZE})
  target_include_directories(velkor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velkor_${name} PUBLIC ${A_DEPS})
  add_library(velkor::${name} ALIAS velkor_${name})
  set_property(GLOBAL APPEND PROPERTY VELKOR_AREAS velkor_${name})
endfunction()

# Whether a target links Qt Widgets, directly or through the libraries it links.
function(velkor_links_widgets target out)
  set(found OFF)
  set(seen)
  set(queue ${target})
  while(queue AND NOT found)
    list(POP_FRONT queue item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      set(item ${real})
    endif()
    if(item STREQUAL "Qt6::Widgets")
      set(found ON)
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    list(APPEND queue ${links})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The libraries parse the standard library and the JSON reader once, from one
# precompiled header (clang loads only what a file uses); those linking Qt
# Widgets take one that has the widget headers too. A library's header is made
# with the libraries' own flags, so one header serves all of them. Called once
# every area exists.
# In the sanitizer build the libraries without widgets, those the fuzzers link,
# carry the fuzzers' coverage; a header must be made with the same flags as the
# files that use it, so it goes with the header's choice.
function(velkor_precompile_areas)
  set(std_headers <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint>
    <cstdlib> <cstring> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <set> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>)
  set(qt_headers <QComboBox> <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QPainter>
    <QPushButton> <QScrollArea> <QVBoxLayout> <QWidget>)
  file(WRITE ${PROJECT_BINARY_DIR}/velkor_area_pch.cpp "")
  add_library(velkor_area_pch OBJECT ${PROJECT_BINARY_DIR}/velkor_area_pch.cpp)
  target_link_libraries(velkor_area_pch PRIVATE nlohmann_json::nlohmann_json)
  target_precompile_headers(velkor_area_pch PRIVATE ${std_headers})
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui)
  add_library(velkor_area_pch_qt OBJECT ${PROJECT_BINARY_DIR}/velkor_area_pch.cpp)
  target_link_libraries(velkor_area_pch_qt PRIVATE nlohmann_json::nlohmann_json Qt6::Widgets Qt6::Gui)
  target_precompile_headers(velkor_area_pch_qt PRIVATE ${std_headers} ${qt_headers})
  set(coverage)
  set(unoptimised)
  if(VELKOR_SANITIZE)
    set(coverage -fsanitize=fuzzer-no-link)
    target_compile_options(velkor_area_pch PRIVATE ${coverage})
    # Widget code is never fuzzed and the tests spend little time in it: it
    # compiles unoptimised, half the CPU, and the sanitizers check it all the same.
    set(unoptimised -O0)
    target_compile_options(velkor_area_pch_qt PRIVATE ${unoptimised})
  endif()
  get_property(areas GLOBAL PROPERTY VELKOR_AREAS)
  foreach(area ${areas})
    velkor_links_widgets(${area} widgets)
    if(widgets)
      target_precompile_headers(${area} REUSE_FROM velkor_area_pch_qt)
      target_compile_options(${area} PRIVATE ${unoptimised})
    else()
      target_precompile_headers(${area} REUSE_FROM velkor_area_pch)
      target_compile_options(${area} PRIVATE ${coverage})
    endif()
  endforeach()
endfunction()

# Tests of one area: every *Test.cpp in tests/<area>/ is a test file, and the files
# of one CTest label share one executable (<area>_<label>_tests), so the tree links a
# few dozen test programs instead of one per file. The file name's suffix picks the
# label: *SimTest.cpp -> sim, *UiTest.cpp -> ui, *X11Test.cpp -> x11,
# *PeerTest.cpp -> peer, any other *Test.cpp -> unit. *Support.cpp files are compiled
# once into an object library, velkor_tests::<area>, that other areas' tests may
# link too (an object library, so a helper that only registers a global test
# environment is kept). Test files of one folder share a program: file-local helpers
# go in an anonymous namespace.
#   velkor_tests(area [QT] DEPS <libraries> DEFINITIONS <NAME=value> DEPENDS <targets>
#                PEER_DEPENDS <targets> SERIAL_LABELS <labels whose tests run alone>)
# QT marks the areas whose tests link Qt (they share a precompiled header made
# with Qt's flags).
# DEPENDS names targets the tests run (programs) and must be built first;
# PEER_DEPENDS those only the peer tests run, so a build of the other labels (the
# sanitizer build's) leaves them out.
# VELKOR_TEST_LABELS limits the labels built (the sanitizer build takes unit and sim).
include(GoogleTest)
# Tests need line numbers in a backtrace, not an optimiser's best code: test
# files compile unoptimised (about a quarter faster than at -O1) while the code
# they test keeps the build's own optimisation. The precompiled headers of the
# tests are made with the same options, or the compiler skips them.
set(VELKOR_TEST_OPTIONS -O0 $<$<CONFIG:RelWithDebInfo,Release>:-g1>)
set(VELKOR_TEST_LABELS "unit;sim;ui;x11;peer" CACHE STRING "Test labels to build")
# Tests of the labels listed here are each their own CTest test (their own process,
# so one desktop's state cannot leak into the next case); the programs of the other
# labels are one CTest test each, running all their cases in one process. Unit and
# simulated-desktop cases share nothing outside the process and take milliseconds:
# a process each cost three times their CPU. The sanitizer build turns it off
# altogether, where starting a process costs most.
option(VELKOR_TEST_PER_CASE "One CTest test per test case for VELKOR_TEST_PER_CASE_LABELS" ON)
set(VELKOR_TEST_PER_CASE_LABELS "ui;x11;peer" CACHE STRING "Labels whose cases run one process each")
add_custom_target(velkor_all_tests)

# Google Test and Mock, the standard library and the JSON reader are parsed once
# for every test file. The header is made by a (tiny) program, since only code
# compiled the way programs are (-fPIE) can use it.
set(VELKOR_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono>
  <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <vector> <nlohmann/json.hpp>)
file(WRITE ${PROJECT_BINARY_DIR}/velkor_test_pch.cpp "int main() { return 0; }\n")
add_executable(velkor_test_pch ${PROJECT_BINARY_DIR}/velkor_test_pch.cpp)
target_link_libraries(velkor_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
target_compile_options(velkor_test_pch PRIVATE ${VELKOR_TEST_OPTIONS})
target_precompile_headers(velkor_test_pch PRIVATE ${VELKOR_TEST_PCH_HEADERS})
# Tests over Qt compile with Qt's flags (-fPIC among them): they get a header of
# their own, made with those flags.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_executable(velkor_test_pch_qt ${PROJECT_BINARY_DIR}/velkor_test_pch.cpp)
target_link_libraries(velkor_test_pch_qt PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json Qt6::Core)
target_compile_options(velkor_test_pch_qt PRIVATE ${VELKOR_TEST_OPTIONS})
target_precompile_headers(velkor_test_pch_qt PRIVATE ${VELKOR_TEST_PCH_HEADERS})

function(velkor_tests area)
  cmake_parse_arguments(A "QT" "" "DEPS;DEFINITIONS;DEPENDS;PEER_DEPENDS;SERIAL_LABELS" ${ARGN})
  set(pch velkor_test_pch)
  if(A_QT)
    set(pch velkor_test_pch_qt)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp)
  set(definitions
    VELKOR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    VELKOR_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ${A_DEFINITIONS})

  set(support velkor_test_support_${area})
  if(NOT helpers)
    set(helpers ${CMAKE_CURRENT_BINARY_DIR}/${support}_empty.cpp)
    file(WRITE ${helpers} "")
  endif()
  add_library(${support} OBJECT ${helpers})
  target_link_libraries(${support} PUBLIC ${A_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${support} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${support} PRIVATE ${definitions})
  target_compile_options(${support} PRIVATE ${VELKOR_TEST_OPTIONS})
  add_library(velkor_tests::${area} ALIAS ${support})

  foreach(label unit sim ui x11 peer)
    set(files)
    foreach(file ${tests})
      get_filename_component(base ${file} NAME_WE)
      set(file_label unit)
      if(base MATCHES "SimTest$")
        set(file_label sim)
      elseif(base MATCHES "UiTest$")
        set(file_label ui)
      elseif(base MATCHES "X11Test$")
        set(file_label x11)
      elseif(base MATCHES "PeerTest$")
        set(file_label peer)
      endif()
      if(file_label STREQUAL label)
        list(APPEND files ${file})
      endif()
    endforeach()
    if(NOT files OR NOT label IN_LIST VELKOR_TEST_LABELS)
      continue()
    endif()
    set(target ${area}_${label}_tests)
    add_executable(${target} ${files})
    # DEPS again: another area's support objects reach only a direct linker.
    target_link_libraries(${target} PRIVATE ${support} ${A_DEPS} GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE ${definitions})
    target_compile_options(${target} PRIVATE ${VELKOR_TEST_OPTIONS})
    target_precompile_headers(${target} REUSE_FROM ${pch})
    if(A_DEPENDS)
      add_dependencies(${target} ${A_DEPENDS})
    endif()
    if(A_PEER_DEPENDS AND label STREQUAL "peer")
      add_dependencies(${target} ${A_PEER_DEPENDS})
    endif()
    add_dependencies(velkor_all_tests ${target})
    set(properties LABELS ${label})
    if(label IN_LIST A_SERIAL_LABELS)
      # Tests that drive a real browser miss their deadlines on a machine busy
      # with every other test: they run alone.
      list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(label STREQUAL "ui")
      # Widgets are drawn without a display; the x11 label brings its own server.
      list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
    if(VELKOR_TEST_PER_CASE AND label IN_LIST VELKOR_TEST_PER_CASE_LABELS)
      gtest_discover_tests(${target} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
    else()
      add_test(NAME ${target} COMMAND ${target})
      set_tests_properties(${target} PROPERTIES ${properties} TIMEOUT 1800)
    endif()
  endforeach()
endfunction()

# A libFuzzer entry for one parser of outside input (tests/fuzz/<name>Fuzz.cpp,
# written with VELKOR_FUZZ_TARGET(<name>)), built by the sanitizer build (clang).
# All entries link into one program, velkor_fuzz: one link instead of one per
# parser, and the entries compile in batches. Its seed corpus is
# tests/fixtures/fuzz/<name>/.
add_custom_target(velkor_fuzzers)
function(velkor_fuzzer name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  foreach(dep ${A_DEPS})
    velkor_links_widgets(${dep} widgets)
    if(widgets)
      # Libraries with widgets carry no coverage: the fuzzer would run blind.
      message(FATAL_ERROR "Fuzz entry ${name}: ${dep} links Qt Widgets, compiled without the fuzzers' coverage")
    endif()
  endforeach()
  if(NOT TARGET velkor_fuzz)
    add_executable(velkor_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/FuzzMain.cpp)
    target_include_directories(velkor_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_options(velkor_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(velkor_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(velkor_fuzzers velkor_fuzz)
  endif()
  target_sources(velkor_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name}Fuzz.cpp)
  target_link_libraries(velkor_fuzz PRIVATE ${A_DEPS})
endfunction()

# A program of the bundle: every program lands in <build>/bin side by side (the
# bundle's executable folder), where the programs find each other and the data in
# <build>/share/velkor.
function(velkor_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
