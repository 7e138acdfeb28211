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

# Every sub-folder with a CMakeLists.txt, in name order; those named after FIRST come before the rest,
# for folders that use targets another one defines.
function(lumen_add_all_subdirectories)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" FIRST)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT dirs)
  set(found ${arg_FIRST})
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND NOT dir IN_LIST arg_FIRST)
      list(APPEND found ${dir})
    endif()
  endforeach()
  lumen_add_subdirectories(${found})
endfunction()

# Voice tracking, and with it the program, links the speech engine. When they are part of the build but
# core/ could make no lumenscrivet_core (ONNX Runtime was not found), stop at configure time with what is
# missing, not at link time with "cannot find -llumenscrivet_core".
function(lumen_require_speech_engine)
  lumen_selected(desktop desktop_selected)
  lumen_selected(voice voice_selected)
  if(NOT desktop_selected OR NOT voice_selected OR NOT EXISTS ${PROJECT_SOURCE_DIR}/desktop/voice/CMakeLists.txt
     OR TARGET lumenscrivet_core)
    return()
  endif()
  lumen_selected(core core_selected)
  if(NOT core_selected)
    message(FATAL_ERROR "desktop/voice needs the speech engine: add core to LUMEN_COMPONENTS.")
  endif()
  message(FATAL_ERROR
    "ONNX Runtime was not found, and the speech engine (core/) that voice tracking and the program link "
    "cannot be built without it. Run scripts/setup, which provisions ONNX Runtime in third_party/onnxruntime "
    "(scripts/build passes that folder on as ONNXRUNTIME_ROOT), or set ONNXRUNTIME_ROOT to a folder holding "
    "include/onnxruntime_c_api.h and lib/libonnxruntime.so.")
endfunction()
