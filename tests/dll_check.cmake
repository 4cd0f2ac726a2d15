# tessik.exe needs no DLL beside it: every DLL it names is one of the
# system's own.
# Run as: cmake -DOBJDUMP=... -DPROGRAM=tessik.exe -P dll_check.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "no DLL named at all: not a Windows program?")
endif()
foreach(line ${names})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOUPPER "${dll}" dll)
  if(NOT dll MATCHES "^(KERNEL32|MSVCRT|SHELL32|USER32|ADVAPI32|NTDLL|WS2_32|UCRTBASE|API-MS-WIN-.*)\\.DLL$")
    message(FATAL_ERROR "tessik.exe needs ${dll}, which Windows does not have")
  endif()
endforeach()
