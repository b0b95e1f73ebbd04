# Compiles the help project into a compiled help file: cmake -DCHMCMD=<chmcmd>
# -DPROJECT=<help.hhp> -DOUTPUT=<help.chm> -P compile_help.cmake. chmcmd writes the file its
# project names into the working folder and answers 0 for some failures, so the file is checked.
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CHMCMD} ${PROJECT} WORKING_DIRECTORY ${out_dir}
  RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT result EQUAL 0 OR NOT EXISTS ${OUTPUT})
  message(FATAL_ERROR "chmcmd did not compile ${PROJECT} into ${OUTPUT}:\n${log}")
endif()
