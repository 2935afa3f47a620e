# Shared helpers for the project's targets.

# vntr_add_test(name [QT] SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK name]): one GoogleTest
# executable whose cases CTest runs each in its own process, so process-wide state (settings, the
# localisation service, the logger) starts fresh. Cases of tests that share a RESOURCE_LOCK never run
# at the same time. QT: a widget test, run offscreen, whose main makes the QApplication.
function(vntr_add_test name)
  cmake_parse_arguments(T "QT" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(T_ENV)
  if(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} vntr_testsupport vntr_qttestmain Qt6::Widgets Qt6::Test GTest::gtest)
    # Qt's headers weigh as much as the test framework's.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <QApplication> <QLabel> <QWidget> <QtTest/QTest>
                              <functional> <memory> <string> <vector>)
    set(T_ENV ";QT_QPA_PLATFORM=offscreen")
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} vntr_testsupport GTest::gtest GTest::gtest_main)
    # The test framework's headers dominate the tests' build time.
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <filesystem> <functional> <map> <memory> <string> <vector>)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(T_LOCK)
  if(T_RESOURCE_LOCK)
    set(T_LOCK RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ${T_LOCK}
               ENVIRONMENT "VNTR_INSTALL_TREE=${VNTR_INSTALL_TREE};VNTR_SOURCE_DIR=${CMAKE_SOURCE_DIR};TZ=UTC${T_ENV}")
endfunction()
