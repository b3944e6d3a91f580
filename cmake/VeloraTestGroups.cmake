# Included by CTest (see velora_add_tests): writes the CTest entries of one GoogleTest program from
# the cases it lists.
#
# Each entry starts the program once. A case that runs long (listed in the kept times, see
# scripts/test) or that matches the ALONE expression gets an entry of its own, named and run as
# GoogleTest names it ("Suite.Case", value-parameterised cases with their value). The other cases of
# a suite share entries of at most GROUP_SIZE cases, named "Suite.*" (or "Suite.*1/3", "Suite.*2/3",
# ... where the suite needs several), which run each case in a process of its own, forked from the
# one start (test_main.cpp, --velora_each). A name pattern that matches a suite's prefix therefore
# still selects its cases, grouped or not.
#
# With ONLY_CASES_FILE (a list of "Suite.Case" lines, see test_main.cpp), the cases not listed get
# no entry at all: a pass that reruns only some cases then starts no program for a group of which
# none would run (under ThreadSanitizer a start alone costs most of a second of CPU).
#
# LOCKS pairs a CTest resource with a regular expression on the entry names ("resource;regex;..."):
# the matching entries get that RESOURCE_LOCK, so that CTest runs them one at a time instead of
# starting several that then wait for each other's turn (a lock file of the fixture) in slots that
# other tests could use; a hang of one of them is cut short at 300 s.
#
# The naming of the cases follows CMake's own GoogleTest discovery, so that names in lists kept
# elsewhere (the kept times, the sanitizer pass's exclusions) stay valid.

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)  # CTest reads this file without the project's policy settings
function(velora_write_test_groups)
  cmake_parse_arguments(ARG "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;COSTS_FILE;ONLY_CASES_FILE;ALONE;GROUP_SIZE;TIMEOUT" "PROPERTIES;LOCKS" ${ARGN})

  # The long cases: the kept times list only cases (and entries) that take long.
  set(long_cases "")
  if(EXISTS "${ARG_COSTS_FILE}")
    file(STRINGS "${ARG_COSTS_FILE}" cost_lines)
    foreach(line IN LISTS cost_lines)
      if(line MATCHES "^([^ ]+) [0-9]+ [0-9.]+$")
        list(APPEND long_cases "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()

  # The listed cases, each as a variable of its own (a lookup in a list of a thousand is slow).
  set(only_listed FALSE)
  if(NOT "${ARG_ONLY_CASES_FILE}" STREQUAL "" AND EXISTS "${ARG_ONLY_CASES_FILE}")
    set(only_listed TRUE)
    file(STRINGS "${ARG_ONLY_CASES_FILE}" only_lines)
    foreach(line IN LISTS only_lines)
      set("velora_only_${line}" TRUE)
    endforeach()
  endif()

  execute_process(
    COMMAND "${ARG_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_WORKING_DIR}"
    TIMEOUT ${ARG_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the cases of ${ARG_EXECUTABLE} failed (${result}):\n${output}")
  endif()

  # Brackets and semicolons would break CMake's lists; the names keep them.
  string(REPLACE "[" "__velora_osb" output "${output}")
  string(REPLACE "]" "__velora_csb" output "${output}")
  string(REPLACE ";" "__velora_semi" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  set(script "")
  set(suite "")
  set(pending_pretty "")
  set(pending "")  # the current suite's grouped cases, by their GoogleTest names
  set(counter 0)

  # Entries are written as bracket arguments, which take any text.
  macro(velora_quote out text)
    string(REPLACE "__velora_osb" "[" ${out} "${text}")
    string(REPLACE "__velora_csb" "]" ${out} "${${out}}")
    string(REPLACE "__velora_semi" ";" ${out} "${${out}}")
    set(${out} "[==[${${out}}]==]")
  endmacro()

  macro(velora_add_entry name filter_arg)
    velora_quote(quoted_name "${name}")
    velora_quote(quoted_arg "${filter_arg}")
    string(APPEND script "add_test(${quoted_name} \"${ARG_EXECUTABLE}\" ${quoted_arg} --gtest_also_run_disabled_tests)\n")
    string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES WORKING_DIRECTORY \"${ARG_WORKING_DIR}\" ${properties_text})\n")
    set(locks ${ARG_LOCKS})
    set(entry_locks "")
    while(locks)
      list(POP_FRONT locks resource pattern)
      if("${name}" MATCHES "${pattern}")
        list(APPEND entry_locks "${resource}")
      endif()
    endwhile()
    if(entry_locks)
      # One that hangs holds up every other entry of its resource: it is stopped sooner than the
      # run's own limit (the longest of these takes under two minutes on a loaded machine).
      string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES RESOURCE_LOCK [==[${entry_locks}]==] TIMEOUT 300)\n")
    endif()
  endmacro()

  # A case on its own: run as GoogleTest's own discovery runs it, a skip shown as one.
  macro(velora_add_alone name case disabled)
    velora_add_entry("${name}" "--gtest_filter=${case}")
    string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n")
    if(${disabled})
      string(APPEND script "set_tests_properties(${quoted_name} PROPERTIES DISABLED TRUE)\n")
    endif()
  endmacro()

  set(properties_text "")
  foreach(property IN LISTS ARG_PROPERTIES)
    string(APPEND properties_text " [==[${property}]==]")
  endforeach()

  macro(velora_flush_suite)
    list(LENGTH pending pending_count)
    if(pending_count EQUAL 1)
      list(GET pending 0 only)
      list(GET pending_pretty 0 only_pretty)
      velora_add_alone("${only_pretty}" "${only}" FALSE)
    elseif(pending_count GREATER 1)
      math(EXPR group_count "(${pending_count} + ${ARG_GROUP_SIZE} - 1) / ${ARG_GROUP_SIZE}")
      # Cases spread evenly over the groups.
      math(EXPR base "${pending_count} / ${group_count}")
      math(EXPR extra "${pending_count} % ${group_count}")
      set(start 0)
      foreach(group RANGE 1 ${group_count})
        set(size ${base})
        if(group LESS_EQUAL extra)
          math(EXPR size "${size} + 1")
        endif()
        math(EXPR stop "${start} + ${size} - 1")
        set(names "")
        foreach(i RANGE ${start} ${stop})
          list(GET pending ${i} one)
          string(APPEND names ":${one}")
        endforeach()
        string(SUBSTRING "${names}" 1 -1 names)
        if(group_count EQUAL 1)
          set(group_name "${pretty_suite}.*")
        else()
          set(group_name "${pretty_suite}.*${group}/${group_count}")
        endif()
        velora_add_entry("${group_name}" "--velora_each=${names}")
        math(EXPR start "${stop} + 1")
      endforeach()
    endif()
    set(pending "")
    set(pending_pretty "")
  endmacro()

  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
      continue()
    endif()
    if(NOT line MATCHES "^  ")
      velora_flush_suite()
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      if(line MATCHES "#")
        string(REGEX REPLACE "/.*" "" pretty_suite "${line}")
        string(REGEX REPLACE ".*/[0-9]+[ .#]+TypeParam = (.*)" "\\1" type_parameter "${line}")
        set(typed TRUE)
      else()
        set(pretty_suite "${suite}")
        set(typed FALSE)
      endif()
      string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
      continue()
    endif()
    string(STRIP "${line}" test)
    if(test MATCHES "#")
      string(REGEX REPLACE "/[0-9]+[ #]+GetParam\\(\\) = " "/" pretty_test "${test}")
    else()
      set(pretty_test "${test}")
    endif()
    string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
    string(REGEX REPLACE " +#.*" "" test "${test}")
    if(typed)
      set(pretty "${pretty_suite}.${pretty_test}<${type_parameter}>")
    else()
      set(pretty "${pretty_suite}.${pretty_test}")
    endif()
    velora_quote(plain_pretty "${pretty}")
    string(REGEX REPLACE "^\\[==\\[(.*)\\]==\\]$" "\\1" plain_pretty "${plain_pretty}")
    set(disabled FALSE)
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      set(disabled TRUE)
    endif()
    if(only_listed AND NOT disabled AND NOT DEFINED "velora_only_${suite}.${test}")
      continue()
    endif()
    set(alone FALSE)
    if(disabled OR plain_pretty IN_LIST long_cases)
      set(alone TRUE)
    elseif(NOT "${ARG_ALONE}" STREQUAL "" AND plain_pretty MATCHES "${ARG_ALONE}")
      set(alone TRUE)
    endif()
    if(alone)
      velora_add_alone("${pretty}" "${suite}.${test}" ${disabled})
    else()
      list(APPEND pending "${suite}.${test}")
      list(APPEND pending_pretty "${pretty}")
    endif()
  endforeach()
  velora_flush_suite()

  file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()
cmake_policy(POP)
