# One static library per src/ folder; every .cpp of the folder belongs to it,
# so adding a file never means editing a shared list.

# moc must run again when a folder gains or loses files (a new header with Q_OBJECT, say): the
# list of files is written to a file the target's code generation depends on, rewritten only when
# it changes.
function(zeph_moc_follows_sources target)
  set(_list "${ARGN}")
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(_old "")
  if(EXISTS ${_file})
    file(READ ${_file} _old)
  endif()
  if(NOT _old STREQUAL _list)
    file(WRITE ${_file} "${_list}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${_file})
endfunction()

function(zeph_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    set(_src ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(zeph_${name} STATIC ${_src})
  target_include_directories(zeph_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zeph_${name} PUBLIC ${ARG_DEPS})
  zeph_moc_follows_sources(zeph_${name} ${_src})
endfunction()
