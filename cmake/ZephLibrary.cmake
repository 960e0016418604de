# One static library per src/ folder; every .cpp of the folder belongs to it,
# so adding a file never means editing a shared list.

# moc must run again when a folder gains or loses files (a new header with Q_OBJECT, say). Its
# rerun follows the files it saw last time, so the target gets one generated source that holds the
# folder's file list and is rewritten only when that list changes.
function(zeph_moc_follows_sources target)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_filelist.cpp)
  set(_text "// Files of this target, for the build's code generation:\n")
  foreach(_f ${ARGN})
    string(APPEND _text "// ${_f}\n")
  endforeach()
  set(_old "")
  if(EXISTS ${_file})
    file(READ ${_file} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${_file} "${_text}")
  endif()
  target_sources(${target} PRIVATE ${_file})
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
