# The ctest entries of one GoogleTest program, from its own list of tests.
#
# A test process costs about 0.4 s of CPU before and after its test under the
# sanitizers (start-up, and the leak check's symbols at exit), more than most
# tests take: the tests of one suite share a process, up to PER_ENTRY of them
# in one entry. A program whose tests are long (APART ON) keeps one test an
# entry, so that no entry grows towards ctest's time limit; APART may instead
# name suites, separated by |, that keep one test an entry (X display suites:
# a window of one test must not meet the next).
#
# Run as a script at build time (cmake -D... -P TestEntries.cmake) or included
# by ctest before the tests run (the 32-bit build lists them under its
# emulator); either way it writes CTEST_FILE, which sets LIST_VAR to the
# entries' names for the include files that add labels, locks and the
# environment.
#
# An entry is named SUITE.* (the whole suite) or SUITE.*(K/N) (its K-th part
# of N), so a suite's entries match ^SUITE\. as its tests did.
#
# A program merged from small programs (tessark_merge_tests) gives
# MEMBERS as unit>member|...: each member's variable member_TESTS then lists
# the entries of the suites its unit defines, from the listing's JSON (each
# test's file, relative to BUILD_ROOT where the compiler ran).

function(tessark_test_entries_quote out text)
  set(${out} "[==[${text}]==]" PARENT_SCOPE)
endfunction()

# Sets member_of_<suite as a C identifier> in the caller for every suite of
# the JSON listing, and OUT to the members. A suite must come from one member.
function(tessark_suite_members json_file units build_root out)
  if(NOT EXISTS "${json_file}")
    message(FATAL_ERROR "the program wrote no JSON listing: ${json_file}")
  endif()
  file(READ "${json_file}" json)
  string(REPLACE "|" ";" units "${units}")
  set(members)
  foreach(pair IN LISTS units)
    string(REGEX REPLACE ">.*$" "" unit "${pair}")
    string(REGEX REPLACE "^.*>" "" member "${pair}")
    get_filename_component(unit "${unit}" ABSOLUTE)
    set("unit_member_${unit}" ${member})
    list(APPEND members ${member})
  endforeach()
  string(JSON suite_count LENGTH "${json}" testsuites)
  math(EXPR last_suite "${suite_count} - 1")
  foreach(index RANGE ${last_suite})
    string(JSON suite GET "${json}" testsuites ${index} name)
    string(JSON test_count LENGTH "${json}" testsuites ${index} testsuite)
    if(test_count EQUAL 0)
      continue()
    endif()
    math(EXPR last_test "${test_count} - 1")
    set(found)
    foreach(test RANGE ${last_test})
      string(JSON file GET "${json}" testsuites ${index} testsuite ${test} file)
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${build_root}")
      if(NOT DEFINED "unit_member_${file}")
        message(FATAL_ERROR "${suite} has a test in ${file}, no member's unit")
      endif()
      list(APPEND found ${unit_member_${file}})
    endforeach()
    list(REMOVE_DUPLICATES found)
    list(LENGTH found found_count)
    if(NOT found_count EQUAL 1)
      message(FATAL_ERROR "${suite} has tests in the units of ${found}")
    endif()
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(member_of_${key} ${found} PARENT_SCOPE)
  endforeach()
  set(${out} ${members} PARENT_SCOPE)
endfunction()

function(tessark_write_test_entries)
  cmake_parse_arguments(ARG "" "EXECUTABLE;EXECUTOR;WORKING_DIR;CTEST_FILE;LIST_VAR;PER_ENTRY;TIMEOUT;APART;MEMBERS;BUILD_ROOT"
                        "" ${ARGN})
  if(NOT EXISTS "${ARG_EXECUTABLE}")
    message(FATAL_ERROR "test program missing: ${ARG_EXECUTABLE}")
  endif()
  separate_arguments(executor UNIX_COMMAND "${ARG_EXECUTOR}")
  # A listing is not a test: the leak check at its exit (symbols read for
  # the suppressed font blocks) would cost more than the listing itself.
  set(asan_options "$ENV{ASAN_OPTIONS}")
  if(asan_options STREQUAL "")
    set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  else()
    set(ENV{ASAN_OPTIONS} "${asan_options}:detect_leaks=0")
  endif()
  set(json_option)
  set(json_file "${ARG_CTEST_FILE}.json")
  if(ARG_MEMBERS)
    file(REMOVE "${json_file}")
    set(json_option "--gtest_output=json:${json_file}")
  endif()
  execute_process(COMMAND ${executor} "${ARG_EXECUTABLE}" --gtest_list_tests ${json_option}
                  WORKING_DIRECTORY "${ARG_WORKING_DIR}" TIMEOUT 120
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
  set(ENV{ASAN_OPTIONS} "${asan_options}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${ARG_EXECUTABLE} failed (${result}):\n${listing}${errors}")
  endif()
  set(members)
  if(ARG_MEMBERS)
    tessark_suite_members("${json_file}" "${ARG_MEMBERS}" "${ARG_BUILD_ROOT}" members)
    file(REMOVE "${json_file}")
  endif()

  # The listing: "Suite.  # TypeParam = ..." at the margin, "  Test  # GetParam() = ..."
  # indented; the comments may hold any character, so they go first.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
      continue()
    endif()
    if(line MATCHES "^  ")
      string(STRIP "${line}" test)
      if(suite STREQUAL "" OR suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
        continue()
      endif()
      list(APPEND "tests_${suite}" "${test}")
    else()
      string(REGEX REPLACE "\\.$" "" suite "${line}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND suites "${suite}")
      set(suite "${key}")
      set("name_${key}" "${line}")
    endif()
  endforeach()

  set(program_per_entry ${ARG_PER_ENTRY})
  set(apart_suites)
  if(ARG_APART MATCHES "^(ON|1|TRUE)$" OR ARG_TIMEOUT OR NOT program_per_entry GREATER 1)
    set(program_per_entry 1)
  elseif(NOT ARG_APART MATCHES "^(OFF|0|FALSE|)$")
    string(REPLACE "|" ";" apart_suites "${ARG_APART}")
  endif()
  set(script "set(${ARG_LIST_VAR})\n")
  foreach(member IN LISTS members)
    string(APPEND script "set(${member}_TESTS)\n")
  endforeach()
  foreach(suite_name IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite_name}" key)
    set(tests ${tests_${key}})
    list(LENGTH tests count)
    if(count EQUAL 0)
      continue()
    endif()
    set(per_entry ${program_per_entry})
    # list(FIND), not IN_LIST: a script run with -P has no policies set.
    list(FIND apart_suites "${suite_name}" apart_index)
    if(apart_index GREATER -1)
      set(per_entry 1)
    endif()
    math(EXPR parts "(${count} + ${per_entry} - 1) / ${per_entry}")
    math(EXPR last_part "${parts} - 1")
    foreach(part RANGE ${last_part})
      math(EXPR first "${part} * ${per_entry}")
      list(SUBLIST tests ${first} ${per_entry} chosen)
      list(LENGTH chosen size)
      if(per_entry EQUAL 1)
        set(name "${suite_name}.${chosen}")
        set(filter "${suite_name}.${chosen}")
      elseif(parts EQUAL 1)
        set(name "${suite_name}.*")
        set(filter "${suite_name}.*")
      else()
        math(EXPR number "${part} + 1")
        set(name "${suite_name}.*(${number}/${parts})")
        list(TRANSFORM chosen PREPEND "${suite_name}.")
        list(JOIN chosen ":" filter)
      endif()
      # Skipped only when every test of the entry was: a skip beside a
      # failure must not hide the failure.
      if(size EQUAL 1)
        set(skipped "\\[  SKIPPED \\] 1 test,")
      else()
        set(skipped "\\[  SKIPPED \\] ${size} tests,")
      endif()
      tessark_test_entries_quote(q_name "${name}")
      tessark_test_entries_quote(q_exe "${ARG_EXECUTABLE}")
      tessark_test_entries_quote(q_filter "--gtest_filter=${filter}")
      tessark_test_entries_quote(q_dir "${ARG_WORKING_DIR}")
      tessark_test_entries_quote(q_skip "${skipped}")
      set(command)
      foreach(word IN LISTS executor)
        tessark_test_entries_quote(q_word "${word}")
        string(APPEND command "${q_word} ")
      endforeach()
      string(APPEND script "add_test(${q_name} ${command}${q_exe} ${q_filter})\n"
                           "set_tests_properties(${q_name} PROPERTIES WORKING_DIRECTORY ${q_dir} SKIP_REGULAR_EXPRESSION ${q_skip}")
      if(ARG_TIMEOUT)
        string(APPEND script " TIMEOUT ${ARG_TIMEOUT}")
      endif()
      string(APPEND script ")\nlist(APPEND ${ARG_LIST_VAR} ${q_name})\n")
      if(members)
        string(APPEND script "list(APPEND ${member_of_${key}}_TESTS ${q_name})\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE "${ARG_CTEST_FILE}" "${script}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND NOT TESSARK_TEST_ENTRIES_INCLUDED)
  tessark_write_test_entries(EXECUTABLE "${EXECUTABLE}" EXECUTOR "${EXECUTOR}" WORKING_DIR "${WORKING_DIR}"
                             CTEST_FILE "${CTEST_FILE}" LIST_VAR "${LIST_VAR}" PER_ENTRY "${PER_ENTRY}"
                             TIMEOUT "${TIMEOUT}" APART "${APART}" MEMBERS "${MEMBERS}" BUILD_ROOT "${BUILD_ROOT}")
endif()
