# Regenerates the doll's assets into a fresh folder and compares them byte for
# byte with the committed ones, so that assets and generator cannot drift apart.
set(out "${WORK}/dollgen_check")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND ${DOLLGEN} "${out}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dollgen failed: ${rc}")
endif()
foreach(name kelmar.smd walkhm.smd kelmar1.bmp kelmar2.bmp kelmar3.bmp kelmar4.bmp kelmar6.bmp logo.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${out}/${name}" "${ASSETS}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} differs from what dollgen writes; run: build/debug/tools/dollgen assets")
  endif()
endforeach()
file(REMOVE_RECURSE "${out}")
