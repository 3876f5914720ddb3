# KestrelRooms.cmake - one static library per room of src/, linked only to
# the rooms below it that it uses, and one test program per folder of tests/.

# kestrel_room(NAME [DEPENDS room...] [LIBS lib...]): the library kestrel_NAME
# from every .cpp of the calling folder. DEPENDS names rooms (without the
# prefix); LIBS other libraries.
function(kestrel_room name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(kestrel_${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(kestrel_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(kestrel_${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(kestrel_${name} ${scope} kestrel_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(kestrel_${name} ${scope} ${ARG_LIBS})
  endif()
endfunction()

# kestrel_tool(NAME DEPENDS room...): the program NAME from the calling
# folder's main.cpp, and everything else of the folder as the library
# kestrel_tool_NAME that the program and its tests link.
function(kestrel_tool name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  set(lib kestrel_tool_${name})
  string(REPLACE "-" "_" lib ${lib})
  if(sources)
    add_library(${lib} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${lib} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${lib} ${scope} ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${lib} ${scope} kestrel_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${lib} ${scope} ${ARG_LIBS})
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${name} PRIVATE ${lib})
  # Every program stands at the top of the build tree, as the README runs it.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

# kestrel_tests(NAME LINK target... [SOURCES extra...]): the test program
# test_NAME from every .cpp of the calling folder, registered with CTest.
function(kestrel_tests name)
  cmake_parse_arguments(ARG "" "" "LINK;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_LINK} GTest::gtest)
  target_compile_definitions(test_${name} PRIVATE
    KESTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
endfunction()
