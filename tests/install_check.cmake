# Installs the build into a fresh temporary prefix and checks what lands
# there: the program (which must run), the man page and the manual.
# Run as: cmake -DBUILD_DIR=... [-DLAYOUT=windows] -P install_check.cmake
# (the Windows layout is the ZIP's, all in one folder; its cross-built
# program is not run here, the test suite runs it).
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
if(LAYOUT STREQUAL "windows")
  set(expected tessik.exe manual.md README.md examples/hello.m65 editors/README.md)
  set(pattern "^(tessik\\.exe|tessik\\.txt|manual\\.md|README\\.md|examples/.*\\.m65|editors/.*)$")
else()
  set(expected bin/tessik share/man/man1/tessik.1 share/doc/tessik/manual.md share/doc/tessik/README.md
               share/doc/tessik/examples/hello.m65)
  set(pattern "^(bin/tessik|share/man/man1/tessik\\.1|share/doc/tessik/(manual\\.md|README\\.md|examples/.*\\.m65))$")
endif()
foreach(f ${expected})
  if(NOT EXISTS ${prefix}/${f})
    string(APPEND problems "not installed: ${f}\n")
  endif()
endforeach()
# Nothing but those folders: a stray file (a test, a golden object) would
# show up here.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(f ${installed})
  if(NOT f MATCHES "${pattern}")
    string(APPEND problems "installed but not expected: ${f}\n")
  endif()
endforeach()
if(EXISTS ${prefix}/bin/tessik)
  execute_process(COMMAND ${prefix}/bin/tessik -h RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT status EQUAL 1 OR NOT err MATCHES "Usage: ")
    string(APPEND problems "the installed tessik -h gave status ${status} and: ${err}\n")
  endif()
endif()
file(REMOVE_RECURSE ${prefix})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
