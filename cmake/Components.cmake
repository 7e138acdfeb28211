# lumen_add_subdirectories(name...): adds each named sub-folder that exists and is selected.
# LUMEN_COMPONENTS, when set, is the list of folder names to build (for example "common;core"), so one
# part of the tree can be built and tested while another is being changed; empty means everything.
set(LUMEN_COMPONENTS "" CACHE STRING "Folder names to build; empty builds everything")

function(lumen_selected name out)
  if(NOT LUMEN_COMPONENTS OR name IN_LIST LUMEN_COMPONENTS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(lumen_add_subdirectories)
  foreach(name ${ARGN})
    lumen_selected(${name} selected)
    if(selected AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/CMakeLists.txt)
      add_subdirectory(${name})
    endif()
  endforeach()
endfunction()

# Every sub-folder with a CMakeLists.txt, in name order.
function(lumen_add_all_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  set(found)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      list(APPEND found ${dir})
    endif()
  endforeach()
  lumen_add_subdirectories(${found})
endfunction()
