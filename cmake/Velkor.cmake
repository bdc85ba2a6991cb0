# One library per area. Sources are picked up from the area's folder (not its
# sub-folders), so adding a file needs no edit here.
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
  target_include_directories(velkor_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velkor_${name} PUBLIC ${A_DEPS})
  add_library(velkor::${name} ALIAS velkor_${name})
endfunction()

# One test executable per file in tests/<area>/. The file name's suffix picks the
# CTest label: *SimTest.cpp -> sim, *UiTest.cpp -> ui, *X11Test.cpp -> x11,
# *PeerTest.cpp -> peer, any other *Test.cpp -> unit.
include(GoogleTest)
function(velkor_tests area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Support.cpp)
  foreach(file ${tests})
    get_filename_component(base ${file} NAME_WE)
    set(label unit)
    if(base MATCHES "SimTest$")
      set(label sim)
    elseif(base MATCHES "UiTest$")
      set(label ui)
    elseif(base MATCHES "X11Test$")
      set(label x11)
    elseif(base MATCHES "PeerTest$")
      set(label peer)
    endif()
    set(target ${area}_${base})
    add_executable(${target} ${file} ${helpers})
    target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      VELKOR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
      VELKOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
