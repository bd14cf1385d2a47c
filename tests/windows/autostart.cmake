# The autostart flags of ZOREL.exe under the cross-compiling emulator (Wine),
# one after another on the Wine user's task scheduler: the printed result,
# the exit code and the task's file in Wine's task store. Variables:
# EMULATOR, EXE.
if(DEFINED ENV{WINEPREFIX})
  set(prefix "$ENV{WINEPREFIX}")
else()
  set(prefix "$ENV{HOME}/.wine")
endif()
# Wine keeps each task of the scheduler's root folder as a file.
set(task "${prefix}/drive_c/windows/system32/tasks/ZOREL Desktop")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{WINEDEBUG} "-all")

function(expect_flag flag result code)
  execute_process(COMMAND ${EMULATOR} ${EXE} ${flag}
    RESULT_VARIABLE got_code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  message(STATUS "${flag}: exit code ${got_code}, stdout: ${out}")
  if(NOT got_code STREQUAL code)
    message(FATAL_ERROR "${flag}: expected exit code ${code}, got ${got_code}")
  endif()
  if(NOT out MATCHES "^${result}\r?\n$")
    message(FATAL_ERROR "${flag}: expected \"${result}\", got \"${out}\"")
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "${flag}: standard error not empty: ${err}")
  endif()
endfunction()

function(expect_task present)
  if(present AND NOT EXISTS "${task}")
    message(FATAL_ERROR "no task file after registering")
  elseif(NOT present AND EXISTS "${task}")
    message(FATAL_ERROR "the task file is still there")
  endif()
endfunction()

file(REMOVE_RECURSE "${task}")
expect_flag(--disable-autostart "autostart OFF" 0)
expect_flag(--enable-autostart "autostart ON" 0)
expect_task(TRUE)
# Registering again replaces the task.
expect_flag(--enable-autostart "autostart ON" 0)
expect_task(TRUE)
expect_flag(--disable-autostart "autostart OFF" 0)
expect_task(FALSE)
# A task that is not there is told by the scheduler's code: still OFF.
expect_flag(--disable-autostart "autostart OFF" 0)

# Something in the task's place that the scheduler can neither replace nor
# remove: both refusals are failures.
file(MAKE_DIRECTORY "${task}/dentro")
expect_flag(--enable-autostart "autostart FAIL" 1)
expect_flag(--disable-autostart "autostart FAIL" 1)
file(REMOVE_RECURSE "${task}")
