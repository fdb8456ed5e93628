# Run by ctest when it starts (a test include file of tests/): lists the suites of the test
# binary ORVI_SUITES_EXE and adds one test per suite, named after it, that runs the suite's tests
# in one process. A failing run of the binary's listing fails one test that says so.
execute_process(COMMAND "${ORVI_SUITES_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  add_test(orvi_tests.listing "${ORVI_SUITES_EXE}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts at the first column and ends with a dot (typed suites add "  # ...").
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${ORVI_SUITES_EXE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES ENVIRONMENT "ORVI_BRIDGE_OPEN=0" TIMEOUT 1500)
  endif()
endforeach()
