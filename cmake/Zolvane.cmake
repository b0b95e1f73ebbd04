# Build helpers shared by every folder.

# Instruction-set object libraries: files named *_mmx.cpp, *_sse.cpp, *_sse2.cpp
# and *_sse3.cpp under <dir>/x86 each get only their own -m flag, so no code of
# a higher instruction set leaks into a generic build. The objects are added to
# <target>.
# MMX files turn SSE2 off: with it on, g++ carries MMX intrinsics out in XMM registers. SSE stays
# on (the x86-64 baseline) for the SSE integer instructions that operate on MMX registers
# (pshufw, psadbw, pavgb), which the builds for processors without SSE2 may use.
set(ZOLVANE_ISA_FLAGS_mmx  -mmmx -msse -mno-sse2)
set(ZOLVANE_ISA_FLAGS_sse  -mmmx -msse)
set(ZOLVANE_ISA_FLAGS_sse2 -mmmx -msse -msse2)
set(ZOLVANE_ISA_FLAGS_sse3 -mmmx -msse -msse2 -msse3)

function(zolvane_isa_objects target dir)
  foreach(isa mmx sse sse2 sse3)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/x86/*_${isa}.cpp)
    if(srcs)
      set(obj ${target}_${isa})
      add_library(${obj} OBJECT ${srcs})
      target_compile_options(${obj} PRIVATE ${ZOLVANE_ISA_FLAGS_${isa}})
      target_include_directories(${obj} PRIVATE ${CMAKE_SOURCE_DIR})
      get_target_property(deps ${target} LINK_LIBRARIES)
      if(deps)
        target_link_libraries(${obj} PRIVATE ${deps})
      endif()
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${obj}>)
    endif()
  endforeach()
endfunction()

# A static, position-independent library made of every .cpp directly in the
# calling folder, plus its instruction-set objects from x86/.
#   zolvane_static_library(name [LIBS lib...] [SOURCES extra...])
function(zolvane_static_library name)
  cmake_parse_arguments(A "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  zolvane_isa_objects(${name} ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A shared library that exports only the symbols its version script lists.
#   zolvane_component(name MAP file.map SOURCES ... LIBS ...)
function(zolvane_component name)
  cmake_parse_arguments(A "" "MAP" "LIBS;SOURCES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_MAP)
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${A_MAP} -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${A_MAP})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endfunction()

# A GoogleTest binary whose cases are registered one by one with CTest; PREFIX goes before
# every case name, so `ctest -R <prefix>` selects the binary's cases.
#   zolvane_test(name LABELS l... SOURCES ... LIBS ... [ENV VAR=value...] [PREFIX text])
function(zolvane_test name)
  cmake_parse_arguments(A "" "PREFIX" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(props "")
  if(A_ENV)
    list(APPEND props ENVIRONMENT "${A_ENV}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${A_PREFIX}" PROPERTIES ${props})
  # Labels are set by a script CTest runs after the discovered cases are added: passed through
  # the discovery's PROPERTIES, a second label would be split off as a property name.
  if(A_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
