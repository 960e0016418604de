# One static library per src/ folder; every .cpp of the folder belongs to it,
# so adding a file never means editing a shared list.
function(zeph_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(zeph_${name} STATIC ${_src})
  target_include_directories(zeph_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zeph_${name} PUBLIC ${ARG_DEPS})
endfunction()
