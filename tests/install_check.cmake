# Installs the build into a fresh temporary prefix and checks what lands
# there: the program (which must run), the man page and the manual.
# Run as: cmake -DBUILD_DIR=... [-DEXE_SUFFIX=.exe] [-DRUN_PROGRAM=OFF] -P install_check.cmake
# (a cross-built program is not run here; the test suite runs it).
if(DEFINED ENV{TMPDIR})
  set(base $ENV{TMPDIR})
else()
  set(base /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(prefix ${base}/tessik-install-${suffix})
file(MAKE_DIRECTORY ${prefix})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(problems "")
if(NOT status EQUAL 0)
  string(APPEND problems "cmake --install failed: ${out}\n")
endif()
if(NOT DEFINED RUN_PROGRAM)
  set(RUN_PROGRAM ON)
endif()
foreach(f bin/tessik${EXE_SUFFIX} share/man/man1/tessik.1 share/doc/tessik/manual.md share/doc/tessik/README.md
          share/doc/tessik/examples/hello.m65)
  if(NOT EXISTS ${prefix}/${f})
    string(APPEND problems "not installed: ${f}\n")
  endif()
endforeach()
# Nothing but those folders: a stray file (a test, a golden object) would
# show up here.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(f ${installed})
  if(NOT f MATCHES "^(bin/tessik${EXE_SUFFIX}|share/man/man1/tessik\\.1|share/doc/tessik/(manual\\.md|README\\.md|examples/.*\\.m65))$")
    string(APPEND problems "installed but not expected: ${f}\n")
  endif()
endforeach()
if(RUN_PROGRAM AND EXISTS ${prefix}/bin/tessik)
  execute_process(COMMAND ${prefix}/bin/tessik -h RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status EQUAL 1 OR NOT err MATCHES "Usage: ")
    string(APPEND problems "the installed tessik -h gave status ${status} and: ${err}\n")
  endif()
endif()
file(REMOVE_RECURSE ${prefix})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
