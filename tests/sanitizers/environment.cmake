# Read by ctest before any test of a sanitized build runs (and before the
# test programs are asked for their lists of tests): the sanitizers' settings
# go into ctest's own environment, so every test program, every launcher a
# test starts and every launcher that launcher starts in turn inherits them.
# Settings already in the environment win, for a run by hand with others.
#
# abort_on_error: a finding ends the process with SIGABRT (code 134 as a
#   shell sees it), which no launcher exit code (0, 1, 2) can be taken for.
# detect_leaks: at the end of each sanitized process, leaks are findings.
# detect_stack_use_after_return, check_initialization_order,
#   strict_init_order: checks that are off by default and cost little here.
# print_stacktrace: undefined behaviour is reported with where it happened.
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0:disable_coredump=1")
endif()
if(NOT DEFINED ENV{UBSAN_OPTIONS})
  set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1:abort_on_error=1")
endif()
if(NOT DEFINED ENV{LSAN_OPTIONS})
  set(ENV{LSAN_OPTIONS} "suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
endif()
