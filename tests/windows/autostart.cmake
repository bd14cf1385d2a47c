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
set(tasks "${prefix}/drive_c/windows/system32/tasks")
# The machine-wide task of older versions.
set(shared "${tasks}/ZOREL Desktop")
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

# The task files of the launcher's name, in `var`.
function(launcher_tasks var)
  file(GLOB found LIST_DIRECTORIES true "${tasks}/ZOREL Desktop*")
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

function(expect_tasks)
  launcher_tasks(found)
  list(SORT found)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "task files: expected [${expected}], got [${found}]")
  endif()
endfunction()

# An older version's machine-wide task whose principal is `user`, as Wine's
# store keeps one.
function(write_shared_task user)
  file(WRITE "${shared}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">
  <Principals>
    <Principal id=\"Author\">
      <UserId>${user}</UserId>
      <LogonType>InteractiveToken</LogonType>
    </Principal>
  </Principals>
  <Settings>
    <Enabled>true</Enabled>
  </Settings>
  <Actions Context=\"Author\">
    <Exec>
      <Command>C:\\ZOREL\\ZOREL.exe</Command>
    </Exec>
  </Actions>
</Task>
")
endfunction()

launcher_tasks(old)
if(old)
  file(REMOVE_RECURSE ${old})
endif()
expect_flag(--disable-autostart "autostart OFF" 0)
expect_flag(--enable-autostart "autostart ON" 0)

# One task, named after the account's security identifier.
launcher_tasks(task)
list(LENGTH task count)
if(NOT count EQUAL 1 OR NOT task MATCHES "/ZOREL Desktop (S-1-5(-[0-9]+)+)$")
  message(FATAL_ERROR "expected one task \"ZOREL Desktop S-1-5-…\", got [${task}]")
endif()
set(sid "${CMAKE_MATCH_1}")
message(STATUS "task: ${task}")
# Wine writes the task back (as UTF-8 with a byte-order mark; UTF-16 is
# read too) with its settings: normal priority.
file(READ "${task}" xml)
if(NOT xml MATCHES "<Settings>")
  file(STRINGS "${task}" lines ENCODING UTF-16LE)
  list(JOIN lines "\n" xml)
endif()
message(STATUS "stored definition:\n${xml}")
if(NOT xml MATCHES "<Settings>(.*)</Settings>")
  message(FATAL_ERROR "no settings in the stored task")
endif()
if(NOT CMAKE_MATCH_1 MATCHES "<Priority>4</Priority>")
  message(FATAL_ERROR "the stored settings do not hold priority 4:\n${CMAKE_MATCH_1}")
endif()

# A task of older versions under the shared name: Wine's scheduler cannot
# tell whose it is (its principal has no UserId), so neither flag removes
# it, even when its file names this user; and it is no failure. That it goes
# when it is this user's is for a real Windows. Registering again updates
# this account's task in place.
write_shared_task("${sid}")
expect_flag(--enable-autostart "autostart ON" 0)
expect_tasks("${task}" "${shared}")
expect_flag(--disable-autostart "autostart OFF" 0)
expect_tasks("${shared}")
file(REMOVE "${shared}")
# A task that is not there is told by the scheduler's code: still OFF.
expect_flag(--disable-autostart "autostart OFF" 0)

# Something in the task's place that the scheduler can neither replace nor
# remove: both refusals are failures.
file(MAKE_DIRECTORY "${task}/dentro")
expect_flag(--enable-autostart "autostart FAIL" 1)
expect_flag(--disable-autostart "autostart FAIL" 1)
file(REMOVE_RECURSE "${task}")
