# Tests beyond GoogleTest's: the install layout, the module boundary in the
# symbol tables, and the proof against binkd.
add_test(NAME install_layout
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install_layout.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(install_layout PROPERTIES TIMEOUT 120)

add_test(NAME module_boundary_symbols
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/module_symbols.sh $<TARGET_FILE:trevox> $<TARGET_FILE:trevox-x11>)
set_tests_properties(module_boundary_symbols PROPERTIES TIMEOUT 60)

add_test(NAME binkd_interop
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binkd_interop.sh $<TARGET_FILE:trevox>)
add_test(NAME binkd_interop_wrong_outbound
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/binkd_interop.sh $<TARGET_FILE:trevox> --wrong-outbound)
set_tests_properties(binkd_interop binkd_interop_wrong_outbound PROPERTIES
  TIMEOUT 240 SKIP_RETURN_CODE 77 RESOURCE_LOCK binkd)

add_test(NAME layering
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/layering.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_CXX_COMPILER})

# Tests that wait on a deadline of the program's own, one that a machine
# slowed down several times (ThreadSanitizer) can miss with nothing wrong in
# the program: labelled "deadline", so that tools/check.sh gives these, and
# only these, one more try there. Kept to the few that measure time:
#  - Trevox.AQuitEndsARunWhoseOutputBlocks and
#    WindowRun.QuitEndsTheRunWhileTheXServerStandsStill: the watchdog ends a
#    run stuck in its output 1.5 s after the quit request, and the test
#    waits a bounded while for that end;
#  - WindowRun.FailingNodesStayOnTheScreenAndAreRepaintedWhileTheirBeepsSound:
#    the repaint must come within a beep's 500 ms, in the server's time;
#  - PmX11.CaretKeepsFlashingWhileWaitingForMessages: the caret must be seen
#    on and off within five seconds of looking.
# GoogleTest's tests are known only when CTest reads the list that their
# discovery wrote, so the label is set by a file that CTest reads after it.
set(TREVOX_DEADLINE_TESTS
  Trevox.AQuitEndsARunWhoseOutputBlocks
  WindowRun.QuitEndsTheRunWhileTheXServerStandsStill
  WindowRun.FailingNodesStayOnTheScreenAndAreRepaintedWhileTheirBeepsSound
  PmX11.CaretKeepsFlashingWhileWaitingForMessages)
list(JOIN TREVOX_DEADLINE_TESTS " " deadline_tests)
file(WRITE ${CMAKE_BINARY_DIR}/deadline_labels.cmake
  "set_tests_properties(${deadline_tests} PROPERTIES LABELS deadline)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/deadline_labels.cmake)
# The names once more, for tools/check.sh to check that each got its label.
list(JOIN TREVOX_DEADLINE_TESTS "\n" deadline_lines)
file(WRITE ${CMAKE_BINARY_DIR}/deadline_tests.txt "${deadline_lines}\n")
