# Runs ZOREL.exe once under the cross-compiling emulator (Wine) and checks
# the outcome. Variables: EMULATOR, EXE, ARGS (a ;-list), EXPECT_CODE,
# EXPECT_STDOUT and EXPECT_STDERR (regular expressions), CHECK_DIRS (folders
# below the Wine user's profile that must exist after), CHECK_CRLF (files
# there whose every line must end with CR LF).
#
# Wine gives the program its own user profile (USERPROFILE is Wine's, not
# ours): the launcher's folders there are removed first.
if(DEFINED ENV{WINEPREFIX})
  set(prefix "$ENV{WINEPREFIX}")
else()
  set(prefix "$ENV{HOME}/.wine")
endif()
execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
set(PROFILE "${prefix}/drive_c/users/${user}")
file(REMOVE_RECURSE "${PROFILE}/.config/zorel" "${PROFILE}/.zorel")
# These runs check what the launcher does without windows (its reports on
# the console); with a display its boxes would wait for a user.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
# Wine's own diagnostics would mix into the program's standard error.
set(ENV{WINEDEBUG} "-all")
string(RANDOM LENGTH 12 tag)
set(stdin_file "${CMAKE_CURRENT_BINARY_DIR}/exe-test-${tag}.stdin")
file(WRITE "${stdin_file}" "\n\n\n")
execute_process(
  COMMAND ${EMULATOR} ${EXE} ${ARGS}
  INPUT_FILE "${stdin_file}"
  RESULT_VARIABLE code
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 120)
file(REMOVE "${stdin_file}")
message(STATUS "exit code: ${code}\nstdout: ${out}\nstderr: ${err}")
if(NOT code STREQUAL EXPECT_CODE)
  message(FATAL_ERROR "expected exit code ${EXPECT_CODE}, got ${code}")
endif()
if(DEFINED EXPECT_STDOUT AND NOT out MATCHES "${EXPECT_STDOUT}")
  message(FATAL_ERROR "standard output does not match: ${EXPECT_STDOUT}")
endif()
if(DEFINED EXPECT_STDERR AND NOT err MATCHES "${EXPECT_STDERR}")
  message(FATAL_ERROR "standard error does not match: ${EXPECT_STDERR}")
endif()
foreach(dir IN LISTS CHECK_DIRS)
  if(NOT IS_DIRECTORY "${PROFILE}/${dir}")
    message(FATAL_ERROR "missing folder ${dir}")
  endif()
endforeach()
foreach(f IN LISTS CHECK_CRLF)
  if(NOT EXISTS "${PROFILE}/${f}")
    message(FATAL_ERROR "missing file ${f}")
  endif()
  file(READ "${PROFILE}/${f}" content HEX)
  # Every LF (0a) must follow a CR (0d).
  string(REGEX MATCHALL "..0a" line_ends "${content}")
  if(NOT line_ends)
    message(FATAL_ERROR "${f} has no line end")
  endif()
  foreach(e IN LISTS line_ends)
    if(NOT e STREQUAL "0d0a")
      message(FATAL_ERROR "${f} has a line end without CR")
    endif()
  endforeach()
endforeach()
