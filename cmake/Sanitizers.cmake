# A whole-build sanitizer, chosen with -DLUMEN_SANITIZER=address|thread.
if(LUMEN_SANITIZER)
  add_compile_options(-fsanitize=${LUMEN_SANITIZER} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${LUMEN_SANITIZER})
endif()

# lumen_fuzzer(name source... LIBS lib...): a libFuzzer target, only in a LUMEN_FUZZ build.
function(lumen_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMEN_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
