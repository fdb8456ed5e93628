# Browser tests: Playwright (playwright-core from ui/node_modules) drives Debian's Chromium against
# a real launcher. Added only where node, chromium and the interface's packages are present. Each
# script's waits and its time limit here are there for a hang only (tests/e2e/harness.mjs `HANG`).
find_program(ORVI_NODE_FOR_E2E node)
find_program(ORVI_CHROMIUM chromium)
if(ORVI_NODE_FOR_E2E AND ORVI_CHROMIUM AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/playwright-core)
  # The loopback fakes of the browser test (the fixture versions under the official host names)
  # run as a helper process; the instance flow needs them and the launcher's network test seams.
  set(ORVI_E2E_FAKES_ARG "")
  if(ORVI_TEST_SEAMS AND TARGET orvi_test_support)
    add_executable(orvi-e2e-fakes ${CMAKE_SOURCE_DIR}/tests/e2e/fakes_main.cpp)
    target_link_libraries(orvi-e2e-fakes PRIVATE orvi_test_support)
    set(ORVI_E2E_FAKES_ARG $<TARGET_FILE:orvi-e2e-fakes>)
  endif()
  add_test(NAME e2e.bridge
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/bridge_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
  set_tests_properties(e2e.bridge PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  # A player's first hour, offline: no fakes. Its errors, creation, failed jobs and layers, and
  # Play on hostile mods folders apart. Each waits for what it checks; the limits catch a hang and
  # leave room for a loaded machine with two cores (on one, the mods take two minutes where an idle
  # machine takes one).
  add_test(NAME e2e.first_hour
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/first_hour_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(e2e.first_hour PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  add_test(NAME e2e.first_hour_mods
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/first_hour_mods_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(e2e.first_hour_mods PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  # An instance with 20,000 jars: its content tab opens, scrolls and filters at once.
  add_test(NAME e2e.many_mods
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/many_mods_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(e2e.many_mods PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  # The next run's origin: another program's workers under the addresses it could pick beforehand
  # never answer the printed address.
  add_test(NAME e2e.origin
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/origin_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts)
  set_tests_properties(e2e.origin PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  if(ORVI_E2E_FAKES_ARG)
    # The first-run guide and the folder dialogs, over a pinned HOME with other launchers' folders.
    add_test(NAME e2e.onboarding
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/onboarding_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.onboarding PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
    # The crash rollback and discover steps need both platforms' fakes.
    add_test(NAME e2e.discover
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/discover_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.discover PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
    # A world's picture: background, automatic covers, share card.
    add_test(NAME e2e.worlds
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/worlds_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.worlds PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
    # Two starts of one copy: the language kept, a stop during an install, every control named.
    add_test(NAME e2e.restart
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/restart_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.restart PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
    # A tab left open takes the next run's address: that run's recovery notes and shortcut plays
    # reach it as they reach a new tab.
    add_test(NAME e2e.new_address
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/new_address_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.new_address PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
    # Another program on the port while the launcher is away: none of its code runs, no token of
    # the next run reaches it, no worker or copy of it stays.
    add_test(NAME e2e.stranger
      COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/stranger_e2e.mjs
              $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
    set_tests_properties(e2e.stranger PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  endif()
endif()
# Unit tests of the interface's store logic: compiled with the interface's TypeScript and run
# with node's own test runner.
if(ORVI_NODE_FOR_E2E AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/typescript)
  add_test(NAME ui.unit COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/ui/tests/run.mjs ${CMAKE_BINARY_DIR}/ui-unit)
endif()
# The drop dialog and the version switch dialog in the browser: drops through the drag seam and
# the page's upload, the switch against the fakes' versions.
if(ORVI_NODE_FOR_E2E AND ORVI_CHROMIUM AND EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/playwright-core AND ORVI_E2E_FAKES_ARG)
  add_test(NAME e2e.drops
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/drops_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
  set_tests_properties(e2e.drops PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  # The version list of a real catalogue's size offered again after a restart without a connection.
  add_test(NAME e2e.offline_versions
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/offline_versions_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
  set_tests_properties(e2e.offline_versions PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
  # Settings changed one after the other in the dialog, beside a folder moved by its own command.
  add_test(NAME e2e.settings
    COMMAND ${ORVI_NODE_FOR_E2E} ${CMAKE_SOURCE_DIR}/tests/e2e/settings_e2e.mjs
            $<TARGET_FILE:orvi-launcher> ${CMAKE_BINARY_DIR}/test-artifacts ${ORVI_E2E_FAKES_ARG})
  set_tests_properties(e2e.settings PROPERTIES TIMEOUT 900 ENVIRONMENT "ORVI_CHROMIUM=${ORVI_CHROMIUM}")
endif()
