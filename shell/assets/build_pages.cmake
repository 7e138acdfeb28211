# Runs the page build for the embedded table: the TypeScript check, then Vite into OUT_DIR.
# Called as: cmake -DNODE=... -DFRONTEND=... -DOUT_DIR=... -DSTAMP=... -P build_pages.cmake
foreach(var NODE FRONTEND OUT_DIR STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_pages.cmake: ${var} is not set")
  endif()
endforeach()

if(NOT EXISTS ${FRONTEND}/node_modules/.package-lock.json
   OR NOT EXISTS ${FRONTEND}/node_modules/vite/bin/vite.js
   OR NOT EXISTS ${FRONTEND}/node_modules/typescript/bin/tsc)
  message(FATAL_ERROR "The pages' npm packages are not installed in ${FRONTEND}/node_modules. "
                      "Run scripts/setup (or `npm ci` in frontend/) and build again.")
endif()

execute_process(
  COMMAND ${NODE} node_modules/typescript/bin/tsc --noEmit -p tsconfig.json
  WORKING_DIRECTORY ${FRONTEND}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The pages' TypeScript check failed (${result}).")
endif()

execute_process(
  COMMAND ${NODE} node_modules/vite/bin/vite.js build --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${FRONTEND}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page build (vite build) failed (${result}).")
endif()

file(TOUCH ${STAMP})
