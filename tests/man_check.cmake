# The man page must render without a single warning.
# Run as: cmake -DGROFF=... -DPAGE=... -P man_check.cmake
execute_process(COMMAND ${GROFF} -ww -man -Tutf8 -P-cbu ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -ww gave status ${status} and:\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES)
  if(NOT text MATCHES "\n${section}\n")
    message(FATAL_ERROR "the man page has no ${section} section")
  endif()
endforeach()
