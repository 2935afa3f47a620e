# Shared helpers for the project's targets.

# The test framework's headers (and Qt's, for widget tests) dominate the tests' build time, so they
# are precompiled. All tests share two precompiled headers, made once by a holder target with the
# same flags: one per test would take about 100 MB of disk and a few seconds each. The holders define
# no macro beyond what every test defines, as clang accepts extra macros on a test's command line but
# refuses a header built with a macro the test lacks or defines otherwise.
# Module code names a result FAIL; gtest's FAIL() is GTEST_FAIL() in every test.
#
# Test code is compiled without optimisation: most of a build's time goes into the tests' large
# tables and assertion macros, and what the tests exercise is the optimised program code. The
# holders take the same option, as a shared precompiled header must.
set(VNTR_TEST_COMPILE_OPTIONS -O0)
# A unity unit includes the tests' files, so GCC would warn of every fixture in an anonymous namespace
# as if it sat in a header.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VNTR_TEST_COMPILE_OPTIONS -Wno-subobject-linkage)
endif()
function(vntr_test_pch name holder)
  target_compile_definitions(${name} PRIVATE GTEST_DONT_DEFINE_FAIL=1)
  target_compile_options(${name} PRIVATE ${VNTR_TEST_COMPILE_OPTIONS})
  if(holder STREQUAL "vntr_pch_qttests")
    # QTest stays out, and its library from the holder: its macros name each test's own folders.
    set(headers <gtest/gtest.h> <QApplication> <QLabel> <QWidget> <functional> <memory> <string> <vector>)
    set(libs Qt6::Widgets GTest::gtest)
  else()
    set(headers <gtest/gtest.h> <filesystem> <functional> <map> <memory> <string> <vector>)
    set(libs GTest::gtest)
  endif()
  # Qt makes whoever links it build with -fPIC; every test does, so that all can share the header.
  target_compile_options(${name} PRIVATE -fPIC)
  if(NOT TARGET ${holder})
    add_executable(${holder} ${PROJECT_SOURCE_DIR}/tests/support/PchHolder.cpp)
    set_target_properties(${holder} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/pch)
    target_link_libraries(${holder} PRIVATE ${libs})
    target_compile_definitions(${holder} PRIVATE GTEST_DONT_DEFINE_FAIL=1)
    target_compile_options(${holder} PRIVATE -fPIC ${VNTR_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${holder})
endfunction()

# Unity builds (on in every configuration, so that a clash of two files' private names shows on a
# developer's machine first): a target's sources are compiled a few at a time in one unit, which saves
# parsing the same headers and loading the precompiled header once per file. A file that declares its
# logger at file scope (VNTR_CLASS_LOGGER makes a file-static LOG() per category; modules define a
# private logger()) stays a unit of its own, so each file keeps its own category.
# vntr_unity_exclusions(dir targets) marks those files in every target under dir, and builds the given
# targets, whose files still share private names, file by file.
function(vntr_unity_exclusions dir apart)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(sources ${t} SOURCES)
    if(NOT sources)
      continue()
    endif()
    if(t IN_LIST apart)
      set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
      continue()
    endif()
    get_target_property(sourceDir ${t} SOURCE_DIR)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.(cpp|cc|c)$" OR src MATCHES "^\\$<")
        continue()
      endif()
      if(IS_ABSOLUTE "${src}")
        set(path "${src}")
      else()
        set(path "${sourceDir}/${src}")
      endif()
      if(NOT EXISTS "${path}")
        continue()
      endif()
      file(STRINGS "${path}" uses REGEX "VNTR_CLASS_LOGGER\\(|Logger& logger\\(\\)" LIMIT_COUNT 1)
      if(uses)
        set_source_files_properties("${path}" TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vntr_unity_exclusions(${sub} "${apart}")
  endforeach()
endfunction()

# As root each test process has a /run/vantrel and a state folder of its own, on mounts no other
# process sees (tests/support/PrivateRunFolder.cpp): the cases that take the program's single-instance
# lock need not wait for each other. Whether that works here is tried once per configuration, as the
# tests do it: a tmpfs mounted in a mount namespace of its own. Where it does not (not root, no mount
# namespaces in a container), those cases keep running one at a time.
set(VNTR_PRIVATE_RUN OFF)
execute_process(COMMAND id -u OUTPUT_VARIABLE vntr_uid OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(vntr_uid STREQUAL "0")
  set(vntr_probe "${CMAKE_BINARY_DIR}/CMakeFiles/vntr-private-run")
  file(MAKE_DIRECTORY "${vntr_probe}")
  execute_process(COMMAND unshare --mount --propagation private mount -t tmpfs -o size=1m tmpfs "${vntr_probe}"
    RESULT_VARIABLE vntr_probe_result OUTPUT_QUIET ERROR_QUIET)
  if(vntr_probe_result EQUAL 0)
    set(VNTR_PRIVATE_RUN ON)
  endif()
endif()
message(STATUS "Tests have their own /run/vantrel and state folder: ${VNTR_PRIVATE_RUN}")

# vntr_add_test(name [QT] SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK name] [FIRST case...]):
# one GoogleTest executable whose cases CTest runs each in its own process, so process-wide state
# (settings, the localisation service, the logger) starts fresh. Cases of tests that share a
# RESOURCE_LOCK never run at the same time; the lock vntr_single_instance_lock is left out where the
# processes have their own /run/vantrel (see above), and those processes then must have it
# (VNTR_PRIVATE_RUN=required), so that one that cannot make it fails instead of racing the others.
# Whole-program cases, and the cases named by FIRST (patterns of case names), start before the others
# when CTest knows nothing of their times yet (a fresh build folder): a long case started last would
# lengthen the whole run. QT: a widget test, run offscreen, whose main makes the QApplication. PLATFORM: a
# test of a platform layer, which gets the file helpers only and nothing of the program's code.
# The discovery script would write each element of an ENVIRONMENT list as a property argument of its
# own, so that only the first reached a test: the environment is set by a second include file that
# runs after the discovered tests are known. The home and state folders in the build folder are set
# by scripts/test.sh around ctest.
#
# Each case has a time limit that only a hang reaches (TIMEOUT seconds; by default 60 for a unit test,
# 180 for a whole-program test; three times that under a sanitizer): at least five times the case's
# time on a quiet machine and three times its slowest run on two busy cores. CASE_TIMEOUTS gives a
# case a limit of its own in place of the target's (NAME=SECONDS, scaled the same way), and such a
# case starts among the first. The case reads its limit as VNTR_CASE_TIMEOUT, so its own waits end
# within it.
# VNTR_ONLY_TESTS (a list of names), when set, limits the configuration's tests to those: the others
# are neither built by default nor run.
function(vntr_add_test name)
  cmake_parse_arguments(T "QT;PLATFORM" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS;FIRST;CASE_TIMEOUTS" ${ARGN})
  set(T_SUPPORT vntr_testsupport)
  if(T_PLATFORM)
    set(T_SUPPORT vntr_testfiles)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE vntr_privaterun)
  set(T_ENV)
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vntr_testsupport vntr_qttestmain Qt6::Widgets Qt6::Test GTest::gtest)
    vntr_test_pch(${name} vntr_pch_qttests)
    set(T_ENV ";QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_SUPPORT} GTest::gtest GTest::gtest_main)
    vntr_test_pch(${name} vntr_pch_tests)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(VNTR_ONLY_TESTS AND NOT name IN_LIST VNTR_ONLY_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(T_LOCK)
  if(T_RESOURCE_LOCK AND NOT (T_RESOURCE_LOCK STREQUAL "vntr_single_instance_lock" AND VNTR_PRIVATE_RUN))
    set(T_LOCK RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(VNTR_PRIVATE_RUN)
    set(T_ENV "${T_ENV};VNTR_PRIVATE_RUN=required")
  endif()
  # CTest starts the costliest first; without measured times it goes by this.
  set(T_COST 1)
  if("program" IN_LIST T_LABELS)
    set(T_COST 10)
  endif()
  if(NOT T_TIMEOUT)
    if("program" IN_LIST T_LABELS)
      set(T_TIMEOUT 180)
    else()
      set(T_TIMEOUT 60)
    endif()
  endif()
  # Sanitized code runs two to ten times slower.
  set(T_SCALE 1)
  if(CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$")
    set(T_SCALE 3)
  endif()
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${T_SCALE}")
  # A case's own limit, written into the include file below after the target's.
  set(T_CASES "")
  foreach(c IN LISTS T_CASE_TIMEOUTS)
    string(REGEX MATCH "^(.+)=([0-9]+)$" matched "${c}")
    if(NOT matched)
      message(FATAL_ERROR "vntr_add_test(${name}): CASE_TIMEOUTS takes NAME=SECONDS, not \"${c}\"")
    endif()
    math(EXPR case_limit "${CMAKE_MATCH_2} * ${T_SCALE}")
    string(APPEND T_CASES
      "  if(\"\${t}\" STREQUAL \"${CMAKE_MATCH_1}\")\n"
      "    set(limit ${case_limit})\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES TIMEOUT ${case_limit} COST 100)\n"
      "  endif()\n")
  endforeach()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} COST ${T_COST} ${T_LOCK})
  set(env_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${env_file}"
    "foreach(t IN LISTS ${name}_TESTS)\n"
    "  set(limit ${T_TIMEOUT})\n"
    "${T_CASES}"
    "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT \"VNTR_INSTALL_TREE=${VNTR_INSTALL_TREE};VNTR_SOURCE_DIR=${CMAKE_SOURCE_DIR};TZ=UTC;VNTR_CASE_TIMEOUT=\${limit}${T_ENV}\")\n"
    "  foreach(first IN ITEMS ${T_FIRST})\n"
    "    if(\"\${t}\" MATCHES \"\${first}\")\n"
    "      set_tests_properties(\"\${t}\" PROPERTIES COST 100)\n"
    "    endif()\n"
    "  endforeach()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_file}")
endfunction()

# vntr_origin_search_paths(dir): binaries built outside the installation tree (tests, benchmarks,
# test modules) find the installation's libraries relative to $ORIGIN, never in their own folder:
# a library planted beside a module must not stand in for the installation's.
function(vntr_origin_search_paths dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(out ${t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    # A test stand-in for a module's own library is only used from a copy of a module folder laid out
    # as in an installation, and says so with VNTR_MODULE_LIBRARY.
    get_target_property(moduleLibrary ${t} VNTR_MODULE_LIBRARY)
    if(moduleLibrary)
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../..")
    elseif(out AND NOT out STREQUAL VNTR_INSTALL_TREE)
      file(RELATIVE_PATH rel ${out} ${VNTR_INSTALL_TREE})
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vntr_origin_search_paths(${sub})
  endforeach()
endfunction()

# vntr_installation_targets(dir out): the targets under dir whose output lands in the installation
# tree (executables, libraries, module programs) and the custom targets that copy its data.
function(vntr_installation_targets dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(excluded ${t} EXCLUDE_FROM_ALL)
    if(excluded)
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      get_target_property(where ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(where ${t} LIBRARY_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "UTILITY")
      # Data copies and links made at every build (tests' own data targets aside).
      if(dir MATCHES "/tests(/|$)")
        continue()
      endif()
      set(where ${VNTR_INSTALL_TREE})
    else()
      continue()
    endif()
    if(where AND where MATCHES "^${VNTR_INSTALL_TREE}(/|$)")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vntr_installation_targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
