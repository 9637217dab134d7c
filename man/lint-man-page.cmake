# Fails when a manual page does not format cleanly: run as
#   cmake -DGROFF=<groff> -DPAGE=<page> -P lint-man-page.cmake
# Every groff warning (-ww) fails the check, and the formatted page must show its NAME section.
if(NOT GROFF)
  message(FATAL_ERROR "groff was not found when the build was configured; install groff-base")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE} (status ${status}):\n${out}${err}")
endif()
execute_process(COMMAND ${GROFF} -man -ww -Tascii -P-cbou ${PAGE}
  RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${err}" STREQUAL "" OR NOT text MATCHES "NAME")
  message(FATAL_ERROR "groff -man -Tascii ${PAGE} did not format the page (status ${status}):\n${err}")
endif()
