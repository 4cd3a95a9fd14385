# Renders a man page with every groff warning on; any warning fails.
execute_process(COMMAND groff -ww -z -man ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR warnings)
  message(FATAL_ERROR "${PAGE}:\n${warnings}")
endif()
