# Build helpers shared by every folder.

option(TESSARK_BUILD_TESTS "Build the test suite" ON)
option(TESSARK_BUILD_BENCH "Build the benchmarks" OFF)
option(TESSARK_WERROR "Treat warnings as errors" ON)
option(TESSARK_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)
# The test builds link every program against one shared copy of the library:
# a hundred sanitizer executables each holding the whole library cost minutes
# of linking and gigabytes of disk. The plug-in always carries its own copy.
option(TESSARK_SHARED_LIBRARY "Programs link the library as one shared object" OFF)
set(TESSARK_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan), 'undefined' (UBSan) or 'thread'")

# The one switch between the two builds (cmake/toolchain-i386.cmake sets
# x86_32). What else differs by build is in platform/arch/BuildArchitecture.h;
# here only the names of the plug-in and of the application template.
set(TESSARK_ARCH x86_64 CACHE STRING "The target architecture: x86_64 or x86_32")
if(TESSARK_ARCH STREQUAL "x86_64" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TESSARK_PLUGIN plugrt64)
  set(TESSARK_APP_TEMPLATE apprt64)
elseif(TESSARK_ARCH STREQUAL "x86_32" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TESSARK_PLUGIN plugrt32)
  set(TESSARK_APP_TEMPLATE apprt32)
  # Test programs may only run under an emulator: list their tests when ctest runs.
  set(TESSARK_LIST_TESTS_WHEN_TESTING ON)
else()
  message(FATAL_ERROR "TESSARK_ARCH '${TESSARK_ARCH}' does not match the compiler's ${CMAKE_SIZEOF_VOID_P}-byte pointers "
                      "(the 32-bit build uses cmake --preset i386)")
endif()

add_library(tessark_options INTERFACE)
target_compile_options(tessark_options INTERFACE -Wall -Wextra)
# g++ 12 reports -Wrestrict falsely inside std::string at -O2 and above.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tessark_options INTERFACE -Wno-restrict)
endif()
if(TESSARK_WERROR)
  target_compile_options(tessark_options INTERFACE -Werror)
endif()
target_include_directories(tessark_options INTERFACE ${PROJECT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(tessark_options INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

if(TESSARK_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
elseif(TESSARK_SANITIZE STREQUAL "undefined")
  set(_san -fsanitize=undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
elseif(TESSARK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TESSARK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TESSARK_SANITIZE must be empty, 'address', 'undefined' or 'thread'")
endif()
if(TESSARK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The 64-bit sanitizer builds link some three hundred programs and two
# libraries of 200 MB: lld links them in half the time of the default linker.
# Without lld (or with TESSARK_LLD=OFF) they link with the default linker, as
# the release and 32-bit builds always do.
option(TESSARK_LLD "Link the 64-bit sanitizer builds with lld when it is installed" ON)
if(TESSARK_LLD AND NOT TESSARK_SANITIZE STREQUAL "" AND TESSARK_ARCH STREQUAL "x86_64")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TESSARK_HAVE_LLD)
  if(TESSARK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Runtime options of the sanitizers, one list for every test. Folders append
# with tessark_add_sanitizer_option(ASAN_OPTIONS allow_user_segv_handler=1).
set_property(GLOBAL PROPERTY TESSARK_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0")
set_property(GLOBAL PROPERTY TESSARK_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")
set_property(GLOBAL PROPERTY TESSARK_TSAN_OPTIONS
  "halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-suppressions.txt")

function(tessark_add_sanitizer_option variable option)
  get_property(current GLOBAL PROPERTY TESSARK_${variable})
  set_property(GLOBAL PROPERTY TESSARK_${variable} "${current}:${option}")
endfunction()

function(tessark_sanitizer_environment out)
  get_property(asan GLOBAL PROPERTY TESSARK_ASAN_OPTIONS)
  get_property(ubsan GLOBAL PROPERTY TESSARK_UBSAN_OPTIONS)
  get_property(tsan GLOBAL PROPERTY TESSARK_TSAN_OPTIONS)
  set(environment "ASAN_OPTIONS=${asan}" "UBSAN_OPTIONS=${ubsan}" "TSAN_OPTIONS=${tsan}")
  # Scripts start the 32-bit tools directly: the libraries that install-deps
  # unpacked must be found, as scripts/run32 finds them for the test programs.
  if(TESSARK_ARCH STREQUAL "x86_32")
    list(APPEND environment
         "LD_LIBRARY_PATH=${TESSARK_I386_ROOT}/usr/lib:${TESSARK_I386_ROOT}/usr/lib/i386-linux-gnu:${TESSARK_I386_ROOT}/lib/i386-linux-gnu")
  endif()
  set(${out} ${environment} PARENT_SCOPE)
endfunction()

# The library's units share one precompiled header: the standard headers and
# the platform's base headers that nearly every unit includes. Parsing them
# was most of a unit's compile time. TESSARK_LIBRARY_PCH=OFF builds without.
# g++ 12 loses the system-header status of the standard library's inlined
# string code when it comes from a precompiled header and reports its known
# false -Wstringop-overflow at -O3: with g++ 12 only the sanitizer builds,
# the ones CI makes, take the precompiled headers.
set(_pch_default ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND TESSARK_SANITIZE STREQUAL "")
  set(_pch_default OFF)
endif()
option(TESSARK_LIBRARY_PCH "Library units share one precompiled header" ${_pch_default})
function(tessark_use_library_pch target)
  if(NOT TESSARK_LIBRARY_PCH)
    return()
  endif()
  if(NOT TARGET tessark_library_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tessark_library_pch.cpp CONTENT "// builds the library's precompiled header\n")
    add_library(tessark_library_pch OBJECT ${PROJECT_BINARY_DIR}/tessark_library_pch.cpp)
    target_link_libraries(tessark_library_pch PUBLIC tessark_options)
    target_precompile_headers(tessark_library_pch PRIVATE
      <algorithm> <array> <atomic> <cstdint> <cstring> <functional> <map> <memory> <mutex> <optional>
      <ostream> <span> <string> <string_view> <unordered_map> <vector>
      "${PROJECT_SOURCE_DIR}/platform/win/Types.h" "${PROJECT_SOURCE_DIR}/platform/crt/Crt.h"
      "${PROJECT_SOURCE_DIR}/platform/mfc/String.h" "${PROJECT_SOURCE_DIR}/platform/mfc/Object.h"
      "${PROJECT_SOURCE_DIR}/platform/gdiplus/GdiplusFwd.h")
  endif()
  target_precompile_headers(${target} REUSE_FROM tessark_library_pch)
endfunction()

# The library's units compile in batches of one folder, a test program's in
# batches of that program: each batch parses the common headers once for
# several units. A file-local name must then be unique within its folder or
# program. A unit that cannot share a batch sets the source property
# SKIP_UNITY_BUILD_INCLUSION, with the reason beside it. TESSARK_UNITY_BUILD=OFF
# compiles every unit alone.
# The batch files are ours, not CMake's UNITY_BUILD, whose files include each
# unit by its absolute path: a clone elsewhere on the machine then missed the
# compiler cache for every batch. Ours include each unit by its path relative
# to the batch file. They are written at the end of the folder's
# CMakeLists.txt, so that properties set after the target count.
option(TESSARK_UNITY_BUILD "Library and test units compile in batches" ON)
set(TESSARK_UNITY_BATCH_SIZE 16 CACHE STRING "Library units per batch of a unity build")
function(tessark_use_unity_build target)
  if(TESSARK_UNITY_BUILD)
    # A deferred call reads its arguments' variables when it runs: pass the name itself.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tessark_write_unity_batches [[${target}]])")
  endif()
endfunction()

# A unit stays alone, as in CMake's own unity builds, when it is not C++, is
# generated, is marked SKIP_UNITY_BUILD_INCLUSION or has compile settings of
# its own (SKIP_PRECOMPILE_HEADERS among them: a batch takes the header).
function(tessark_write_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(batched)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.cpp$")
      list(APPEND kept ${source})
      continue()
    endif()
    set(alone OFF)
    foreach(property IN ITEMS SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED COMPILE_OPTIONS
                              COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(alone ON)
      endif()
    endforeach()
    if(alone)
      list(APPEND kept ${source})
    else()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(index 0)
  set(batch_files)
  while(batched)
    list(SUBLIST batched 0 ${TESSARK_UNITY_BATCH_SIZE} units)
    set(content "// ${target}'s batch ${index}, written by the build\n")
    foreach(unit IN LISTS units)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${unit})
      string(APPEND content "#include \"${relative}\"\n")
      list(POP_FRONT batched)
    endforeach()
    set(batch_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch_${index}.cpp)
    # Written only when changed: a new time stamp would rebuild the batch.
    file(CONFIGURE OUTPUT ${batch_file} CONTENT "${content}" @ONLY)
    list(APPEND batch_files ${batch_file})
    math(EXPR index "${index} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batch_files})
endfunction()

# One OBJECT library per source folder: tessark_add_library(core SOURCES a.cpp ... [LIBRARIES x y])
function(tessark_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  set(target tk_${name})
  add_library(${target} OBJECT ${ARG_SOURCES})
  tessark_use_library_pch(${target})
  tessark_use_unity_build(${target})
  target_link_libraries(${target} PUBLIC tessark_options ${ARG_LIBRARIES})
  if(ARG_INCLUDES)
    target_include_directories(${target} SYSTEM PUBLIC ${ARG_INCLUDES})
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARK_OBJECT_LIBRARIES ${target})
endfunction()

# Objects that differ by build: tessark_add_switched_library(placeholders full...)
# The 64-bit library takes the placeholders, the 32-bit one the full set. In
# the 64-bit build tessark_x86full holds the library's objects with the full
# set in their place, for the tests and fuzz targets of the real classes.
function(tessark_add_switched_library placeholders)
  if(TESSARK_ARCH STREQUAL "x86_32")
    set_property(GLOBAL APPEND PROPERTY TESSARK_OBJECT_LIBRARIES ${ARGN})
    set_target_properties(${placeholders} PROPERTIES EXCLUDE_FROM_ALL ON)
  else()
    set_property(GLOBAL APPEND PROPERTY TESSARK_OBJECT_LIBRARIES ${placeholders})
    set_property(GLOBAL PROPERTY TESSARK_FULL_SWAP_${placeholders} ${ARGN})
    set_property(GLOBAL APPEND PROPERTY TESSARK_FULL_SWAPPED ${placeholders})
  endif()
endfunction()

function(tessark_link_objects target)
  foreach(lib IN LISTS ARGN)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(deps)
      target_link_libraries(${target} PUBLIC ${deps})
    endif()
  endforeach()
endfunction()

# The one static library that the plug-in, the tools and the tests link.
function(tessark_finish_library)
  get_property(libs GLOBAL PROPERTY TESSARK_OBJECT_LIBRARIES)
  # Written only when changed: a new time stamp would relink everything at each configure.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tessark_anchor.cpp CONTENT "// keeps the library non-empty\n")
  add_library(tessark STATIC ${PROJECT_BINARY_DIR}/tessark_anchor.cpp)
  target_link_libraries(tessark PUBLIC tessark_options)
  tessark_link_objects(tessark ${libs})
  # tessark_x86full_whole is what a program of the full set links; in the
  # 32-bit build the library is the full set.
  add_library(tessark_x86full_whole INTERFACE)
  get_property(swapped GLOBAL PROPERTY TESSARK_FULL_SWAPPED)
  if(swapped)
    set(full_libs)
    foreach(lib IN LISTS libs)
      if(lib IN_LIST swapped)
        get_property(full GLOBAL PROPERTY TESSARK_FULL_SWAP_${lib})
        list(APPEND full_libs ${full})
      else()
        list(APPEND full_libs ${lib})
      endif()
    endforeach()
    add_library(tessark_x86full STATIC EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/tessark_anchor.cpp)
    target_link_libraries(tessark_x86full PUBLIC tessark_options)
    tessark_link_objects(tessark_x86full ${full_libs})
    target_link_libraries(tessark_x86full_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessark_x86full>")
  else()
    target_link_libraries(tessark_x86full_whole INTERFACE tessark_whole)
  endif()
  # Components register their creators from static objects: keep them all.
  # tessark_whole_static is what a plug-in links; tessark_whole what programs link.
  add_library(tessark_whole_static INTERFACE)
  target_link_libraries(tessark_whole_static INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessark>")
  add_library(tessark_whole INTERFACE)
  if(TESSARK_SHARED_LIBRARY)
    add_library(tessark_shared SHARED ${PROJECT_BINARY_DIR}/tessark_anchor.cpp)
    target_link_libraries(tessark_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tessark>")
    target_link_libraries(tessark_shared PUBLIC tessark_options)
    get_target_property(deps tessark INTERFACE_LINK_LIBRARIES)
    if(deps)
      target_link_libraries(tessark_shared PUBLIC ${deps})
    endif()
    target_link_libraries(tessark_whole INTERFACE tessark_shared)
  else()
    target_link_libraries(tessark_whole INTERFACE tessark_whole_static)
  endif()
endfunction()

# A static library whose objects every program keeps, like the library's own.
function(tessark_add_whole_library lib)
  target_link_libraries(tessark_whole_static INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  if(TARGET tessark_x86full)
    target_link_libraries(tessark_x86full_whole INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endif()
  if(TARGET tessark_shared)
    target_link_libraries(tessark_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endif()
endfunction()

# Tests with one of these labels also run under ThreadSanitizer: they get the
# label tsan, and their executables are what the target tsan_tests builds
# (make test-tsan builds it in the tsan preset and runs ctest -L tsan). A test
# made with add_test joins by carrying the label tsan and appending what it
# runs to the global property TESSARK_TSAN_TARGETS.
set(TESSARK_TSAN_LABELS stress runloop threads)

# A GoogleTest executable: tessark_add_test(platform_cstring SOURCES ... LABELS platform [LIBRARIES ...])
# TIMEOUT only for a test that needs longer than ctest's default (make test sets it).
# Debian ships GoogleTest built for amd64 only: the 32-bit build compiles it
# from the googletest sources package.
macro(tessark_find_gtest)
  if(TESSARK_ARCH STREQUAL "x86_32")
    if(NOT TARGET GTest::gtest)
      add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endmacro()

# The 32-bit build's tests: with "arch" (what CI runs) the default build
# makes only the programs labelled arch32, whose outcome depends on the
# architecture; with "all" every test program. Either way the target
# arch32_tests builds the arch32 programs and what they run, and a test whose
# program was not built is left out of ctest -L arch32.
set(TESSARK_TESTS32 arch CACHE STRING "Tests of the 32-bit build: 'arch' (labelled arch32) or 'all'")

# The test programs' own units compile at -Og in the builds made for testing:
# about a quarter less compile time than -O1 under the sanitizers, the same
# warnings (-Og keeps the analyses they come from), and the library they test
# stays at the build's level.
function(tessark_use_test_optimisation target)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

# Every test program compiles GoogleTest and the common standard headers from
# one precompiled header: parsing them was a fifth of each test unit's time.
option(TESSARK_TEST_PCH "Test programs share one precompiled header" ${_pch_default})
function(tessark_use_test_pch target)
  if(NOT TESSARK_TEST_PCH)
    return()
  endif()
  if(NOT TARGET tessark_test_pch)
    # A program, not a library: the header must be built with the test
    # programs' own flags (-fPIE, not -fPIC).
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/tessark_test_pch.cpp CONTENT "// builds the tests' precompiled header\nint main() { return 0; }\n")
    add_executable(tessark_test_pch ${PROJECT_BINARY_DIR}/tessark_test_pch.cpp)
    tessark_use_test_optimisation(tessark_test_pch)
    target_link_libraries(tessark_test_pch PRIVATE tessark_whole GTest::gtest GTest::gmock)
    target_include_directories(tessark_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_precompile_headers(tessark_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem> <fstream>
      <functional> <limits> <map> <memory> <optional> <sstream> <string> <thread> <vector>)
    if(TESSARK_ARCH STREQUAL "x86_32" AND TESSARK_TESTS32 STREQUAL "arch")
      set_target_properties(tessark_test_pch PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM tessark_test_pch)
endfunction()

# The tests of one suite share a process, up to this many an entry
# (cmake/TestEntries.cmake); 1 registers every test on its own.
set(TESSARK_TESTS_PER_ENTRY 8 CACHE STRING "GoogleTest cases of one suite run by one ctest entry")
set(_tessark_test_entries_script ${CMAKE_CURRENT_LIST_DIR}/TestEntries.cmake)

# Lists the program's tests once it is built (before ctest runs where the
# build cannot run it) and writes its ctest entries. A program marked
# TESSARK_APART keeps one test an entry; so do the suites of its
# TESSARK_APART_SUITES (its X display suites).
function(tessark_discover_test_entries name timeout apart)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(tests_file ${base}_entries.cmake)
  set(include_file ${base}_include.cmake)
  if(apart)
    set_property(TARGET ${name} PROPERTY TESSARK_APART ON)
  endif()
  get_property(executor TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR)
  string(REPLACE ";" " " executor "${executor}")
  set(apart_now "$<IF:$<BOOL:$<TARGET_PROPERTY:${name},TESSARK_APART>>,ON,$<JOIN:$<TARGET_PROPERTY:${name},TESSARK_APART_SUITES>,|>>")
  # A merged program's units and the members they came from (unit>member|...).
  set(members_now "$<JOIN:$<TARGET_PROPERTY:${name},TESSARK_MERGED_UNITS>,|>")
  set(values "$<TARGET_FILE:${name}>" "${executor}" "${CMAKE_CURRENT_BINARY_DIR}" "${tests_file}" "${name}_TESTS"
      "${TESSARK_TESTS_PER_ENTRY}" "${timeout}" "${apart_now}" "${members_now}" "${PROJECT_BINARY_DIR}")
  set(keys EXECUTABLE EXECUTOR WORKING_DIR CTEST_FILE LIST_VAR PER_ENTRY TIMEOUT APART MEMBERS BUILD_ROOT)
  set(call)
  set(defines)
  foreach(index RANGE 9)
    list(GET keys ${index} key)
    list(GET values ${index} value)
    string(APPEND call " ${key} [==[${value}]==]")
    list(APPEND defines -D "${key}=${value}")
  endforeach()
  if(TESSARK_LIST_TESTS_WHEN_TESTING)
    string(CONCAT content
         "if(EXISTS \"$<TARGET_FILE:${name}>\")\n"
         "  if(NOT EXISTS \"${tests_file}\" OR NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\"\n"
         "     OR NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
         "    set(TESSARK_TEST_ENTRIES_INCLUDED ON)\n"
         "    include([==[${_tessark_test_entries_script}]==])\n"
         "    tessark_write_test_entries(${call})\n"
         "  endif()\n"
         "  include(\"${tests_file}\")\n"
         "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  else()
    add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${tests_file}
                       COMMAND ${CMAKE_COMMAND} ${defines} -P ${_tessark_test_entries_script} VERBATIM)
    file(WRITE ${include_file}
         "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# X86FULL: the program links the full set of x86-only classes (tessark_x86full).
# APART: every test an entry and a process of its own (long tests, or tests of
# what a process does once).
function(tessark_add_test name)
  cmake_parse_arguments(ARG "X86FULL;APART" "TIMEOUT" "SOURCES;LABELS;LIBRARIES;ENVIRONMENT" ${ARGN})
  tessark_find_gtest()
  tessark_sanitizer_environment(sanenv)
  set(environment ${sanenv} TESSARK_SOURCE_DIR=${PROJECT_SOURCE_DIR} TESSARK_BINARY_DIR=${PROJECT_BINARY_DIR} ${ARG_ENVIRONMENT})
  set(own_options OFF)
  if(ARG_X86FULL OR ARG_APART OR NOT "${ARG_TIMEOUT}" STREQUAL "")
    set(own_options ON)
  endif()
  tessark_merge_group(group ${name} "${ARG_SOURCES}" "${ARG_LABELS}" "${ARG_LIBRARIES}" ${own_options})
  if(group)
    tessark_add_merged_test(${group} ${name} "${ARG_SOURCES}" "${ARG_LIBRARIES}" "${ARG_LABELS}" "${environment}")
    return()
  endif()
  # A program of one unit gains nothing from a batch.
  set(units ${ARG_SOURCES})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  list(LENGTH units unit_count)
  set(batched OFF)
  if(unit_count GREATER 1)
    set(batched ON)
  endif()
  set(library tessark_whole)
  if(ARG_X86FULL)
    set(library tessark_x86full_whole)
  endif()
  tessark_add_test_program(${name} ${batched} ${library} ${ARG_SOURCES})
  if("arch32" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY TESSARK_ARCH32_TARGETS ${name})
  elseif(TESSARK_ARCH STREQUAL "x86_32" AND TESSARK_TESTS32 STREQUAL "arch")
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  set(labels ${ARG_LABELS})
  foreach(label IN LISTS ARG_LABELS)
    if(label IN_LIST TESSARK_TSAN_LABELS)
      list(APPEND labels tsan)
      set_property(GLOBAL APPEND PROPERTY TESSARK_TSAN_TARGETS ${name})
      break()
    endif()
  endforeach()
  # The X display tests keep a process each: a window of one must not meet the next.
  if(ARG_APART OR "xvfb" IN_LIST ARG_LABELS)
    set(apart ON)
  else()
    set(apart OFF)
  endif()
  tessark_discover_test_entries(${name} "${ARG_TIMEOUT}" ${apart})
  tessark_write_test_properties(${name} "${labels}" "${environment}")
endfunction()

# The labels and the environment are list-valued: set on the entries of
# ${name}_TESTS in a file that ctest reads after the entries. Tests of a suite
# whose name ends in "Mends" also carry the label mends.
function(tessark_write_test_properties name labels environment)
  set(environment_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${environment_file}
       "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT [==[${environment}]==])\n"
       "  foreach(test IN LISTS ${name}_TESTS)\n    if(test MATCHES [==[Mends\\.]==])\n"
       "      set_tests_properties(\${test} PROPERTIES LABELS [==[${labels};mends]==])\n    endif()\n  endforeach()\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${environment_file})
endfunction()

# A folder's small test programs each compiled GoogleTest's templates, linked
# the library again and paid a start of their own to list their tests: after
# tessark_merge_tests(GROUP [EXCEPT name...]), the folder's plain ones (below)
# are units of one program compiled in batches, GROUP, or GROUP_with_LIBS for
# those that link the same further libraries LIBS. Each keeps its name for
# its entries: TestEntries.cmake sets ${name}_TESTS to the entries of the
# suites its units define, so its labels, environment and
# tessark_label_suite calls land where they did. EXCEPT names those used as
# targets elsewhere or whose units act at start-up (a global test
# environment, static objects with effects): every unit's initialisers run
# in every entry of the group.
function(tessark_merge_tests group)
  cmake_parse_arguments(ARG "" "" "EXCEPT" ${ARGN})
  set(TESSARK_MERGE_GROUP ${group} PARENT_SCOPE)
  set(TESSARK_MERGE_EXCEPT ${ARG_EXCEPT} PARENT_SCOPE)
endfunction()

# The group of a plain program, or "" when it keeps a program of its own.
# Plain: units only (.cpp), none already in the group (a unit shared by two
# programs), no options that are the program's own (a time limit, a process
# per test, the x86-only library set), and no label that picks programs by
# target (the 32-bit and ThreadSanitizer builds) or keeps tests apart (X
# displays). The environment is set on each member's entries, so it does not
# keep a program out.
function(tessark_merge_group out name sources labels libraries own_options)
  set(${out} "" PARENT_SCOPE)
  if(NOT TESSARK_MERGE_GROUP OR name IN_LIST TESSARK_MERGE_EXCEPT OR own_options)
    return()
  endif()
  foreach(label IN LISTS labels)
    if(label IN_LIST TESSARK_TSAN_LABELS OR label MATCHES "^(xvfb|arch32)$")
      return()
    endif()
  endforeach()
  set(group ${TESSARK_MERGE_GROUP})
  if(libraries)
    list(JOIN libraries "_" suffix)
    string(REPLACE "tessark_" "" suffix "${suffix}")
    string(MAKE_C_IDENTIFIER "${group}_with_${suffix}" group)
  endif()
  set(taken)
  if(TARGET ${group})
    get_target_property(taken ${group} SOURCES)
  endif()
  foreach(source IN LISTS sources)
    get_filename_component(unit ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT unit MATCHES "\\.cpp$" OR unit IN_LIST taken)
      return()
    endif()
  endforeach()
  set(${out} ${group} PARENT_SCOPE)
endfunction()

# A GoogleTest program built as the tests are, linked with LIBRARY; BATCHED
# compiles its units in batches.
function(tessark_add_test_program name batched library)
  add_executable(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TESSARK_TEST_PROGRAMS ${name})
  tessark_use_test_optimisation(${name})
  tessark_use_test_pch(${name})
  if(batched)
    tessark_use_unity_build(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${library} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

function(tessark_add_merged_test group name sources libraries labels environment)
  set(units)
  foreach(source IN LISTS sources)
    get_filename_component(unit ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND units ${unit})
  endforeach()
  if(NOT TARGET ${group})
    tessark_add_test_program(${group} ON tessark_whole ${units})
    target_link_libraries(${group} PRIVATE ${libraries})
    if(TESSARK_ARCH STREQUAL "x86_32" AND TESSARK_TESTS32 STREQUAL "arch")
      set_target_properties(${group} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    # Before any member's properties: ctest reads the include files in order.
    tessark_discover_test_entries(${group} "" OFF)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tessark_add_member_targets [[${group}]])")
  else()
    target_sources(${group} PRIVATE ${units})
  endif()
  foreach(unit IN LISTS units)
    set_property(TARGET ${group} APPEND PROPERTY TESSARK_MERGED_UNITS "${unit}>${name}")
  endforeach()
  set_property(TARGET ${group} APPEND PROPERTY TESSARK_MERGED_MEMBERS ${name})
  set_property(GLOBAL PROPERTY TESSARK_MERGED_INTO_${name} ${group})
  add_custom_target(${name})
  tessark_write_test_properties(${name} "${labels}" "${environment}")
endfunction()

# A member's name still builds its tests (the group), and what it is made to
# depend on (tools its tests run) the group depends on, checked at the end of
# the folder: a member given sources of its own there is an error, not a
# program silently left unbuilt.
function(tessark_add_member_targets group)
  get_target_property(members ${group} TESSARK_MERGED_MEMBERS)
  foreach(member IN LISTS members)
    get_target_property(sources ${member} SOURCES)
    if(sources)
      message(FATAL_ERROR "${member} is built as part of ${group} and cannot take sources of its own "
                          "(${sources}): name it in tessark_merge_tests(... EXCEPT ${member})")
    endif()
    get_target_property(needs ${member} MANUALLY_ADDED_DEPENDENCIES)
    if(needs)
      add_dependencies(${group} ${needs})
    endif()
    add_dependencies(${member} ${group})
  endforeach()
endfunction()

# The program that runs NAME's tests: its group when it was merged.
function(tessark_test_program out name)
  get_property(group GLOBAL PROPERTY TESSARK_MERGED_INTO_${name})
  if(group)
    set(${out} ${group} PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# The target arch32_tests: the programs of the tests labelled arch32 and those
# they run (the plug-in, the host); add_test users append to TESSARK_ARCH32_TARGETS.
function(tessark_add_arch32_target)
  get_property(targets GLOBAL PROPERTY TESSARK_ARCH32_TARGETS)
  add_custom_target(arch32_tests)
  foreach(target IN LISTS targets ITEMS ${TESSARK_PLUGIN} tessark-host)
    if(TARGET ${target})
      add_dependencies(arch32_tests ${target})
    endif()
  endforeach()
endfunction()

# The list of every test program (one path a line, a merged program's members
# after a tab), for the check that ctest knows each one. Called once, after
# every test folder was added.
function(tessark_write_test_program_list output)
  get_property(targets GLOBAL PROPERTY TESSARK_TEST_PROGRAMS)
  set(paths)
  foreach(target IN LISTS targets)
    set(members "$<TARGET_PROPERTY:${target},TESSARK_MERGED_MEMBERS>")
    list(APPEND paths "$<TARGET_FILE:${target}>$<$<BOOL:${members}>:\t$<JOIN:${members}, >>")
  endforeach()
  list(JOIN paths "\n" content)
  file(GENERATE OUTPUT ${output} CONTENT "${content}\n")
endfunction()

# The target tsan_tests: every test executable that tessark_add_test marked for
# ThreadSanitizer. Called once, after every test folder was added.
function(tessark_add_tsan_target)
  get_property(targets GLOBAL PROPERTY TESSARK_TSAN_TARGETS)
  add_custom_target(tsan_tests)
  if(targets)
    add_dependencies(tsan_tests ${targets})
  endif()
endfunction()

# A fuzz target: tests/fuzz/<name>.cpp defines LLVMFuzzerTestOneInput.
# The test build links it with a replay driver and runs its corpus and saved crashes.
# X86FULL: the target links the full set of x86-only classes.
# The replays share one program per library set (tessark_replay and
# tessark_replay_x86full), each target's entry point renamed after it, so the
# build compiles the driver and links once, not once a target; the program's
# first argument names the target to run.
function(tessark_add_fuzz_target name)
  cmake_parse_arguments(ARG "X86FULL" "" "" ${ARGN})
  set(source ${PROJECT_SOURCE_DIR}/tests/fuzz/${name}.cpp)
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set(library tessark_whole)
  if(ARG_X86FULL)
    set(library tessark_x86full_whole)
  endif()
  if(TESSARK_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${library})
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  else()
    set(program tessark_replay)
    if(ARG_X86FULL)
      set(program tessark_replay_x86full)
    endif()
    if(NOT TARGET ${program})
      add_executable(${program} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
      target_link_libraries(${program} PRIVATE ${library})
      target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
      cmake_language(EVAL CODE "cmake_language(DEFER CALL tessark_write_replay_table [[${program}]])")
    endif()
    target_sources(${program} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS LLVMFuzzerTestOneInput=TessarkReplay_${name})
    set_property(TARGET ${program} APPEND PROPERTY TESSARK_REPLAY_NAMES ${name})
    set_property(GLOBAL PROPERTY TESSARK_REPLAY_PROGRAM_${name} ${program})
    tessark_sanitizer_environment(sanenv)
    add_test(NAME fuzz_replay_${name} COMMAND ${program} ${name} ${corpus})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz ENVIRONMENT "${sanenv}")
  endif()
endfunction()

# The programs that build fuzz target NAME: fuzz_NAME in the fuzz build, the
# replay program that holds it in the others.
function(tessark_fuzz_programs name out)
  set(programs)
  if(TARGET fuzz_${name})
    list(APPEND programs fuzz_${name})
  endif()
  get_property(program GLOBAL PROPERTY TESSARK_REPLAY_PROGRAM_${name})
  if(program)
    list(APPEND programs ${program})
  endif()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# The replay program's table of its targets' entry points.
function(tessark_write_replay_table program)
  get_target_property(names ${program} TESSARK_REPLAY_NAMES)
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS names)
    string(APPEND declarations "extern \"C\" int TessarkReplay_${name}(const uint8_t*, size_t);\n")
    string(APPEND rows "    {\"${name}\", TessarkReplay_${name}},\n")
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${program}_table.cpp)
  file(CONFIGURE OUTPUT ${table} @ONLY CONTENT
       "// ${program}'s fuzz targets, written by the build\n#include \"fuzz/ReplayTable.h\"\n\n${declarations}\nconst ReplayTarget kReplayTargets[] = {\n${rows}    {nullptr, nullptr},\n};\n")
  target_sources(${program} PRIVATE ${table})
endfunction()

# Adds labels to the tests of one GoogleTest suite of a tessark_add_test
# executable (ctest adds them to the executable's): read by ctest after the
# discovered tests and their environment file.
function(tessark_label_suite name suite)
  if("xvfb" IN_LIST ARGN)
    tessark_test_program(program ${name})
    set_property(TARGET ${program} APPEND PROPERTY TESSARK_APART_SUITES ${suite})
  endif()
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_${suite}_labels.cmake)
  file(WRITE ${labels_file}
       "foreach(test IN LISTS ${name}_TESTS)\n  if(test MATCHES \"^${suite}\\\\.\")\n    set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${ARGN}]==])\n  endif()\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
