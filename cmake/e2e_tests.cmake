# Browser tests: Playwright (playwright-core from ui/node_modules) drives Debian's Chromium against
# a real launcher. Added only where node, chromium and the interface's packages are present.
find_program(ORVI_NODE_FOR_E2E node)
find_program(ORVI_CHROMIUM chromium)
if(ORVI_NODE_FOR_E2E AND ORVI_CHROMIUM AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/playwright-core)
  add_test(NAME e2e.bridge
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/bridge_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(e2e.bridge PROPERTIES TIMEOUT 120 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
endif()
