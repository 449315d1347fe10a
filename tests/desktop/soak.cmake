# The desktop program under load (soak.sh): the stand-in service's gui-soak
# step pushes messages through the real agent to the real QorVqUI under Xvfb
# while the script answers prompts and restarts the agent; about two minutes
# in a release build. A test user of its own (see CMakeLists.txt here).
add_test(NAME desktop_soak
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tools/run-in-ns.sh --root --
                 ${CMAKE_CURRENT_SOURCE_DIR}/soak.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_soak PROPERTIES LABELS desktop SKIP_RETURN_CODE 77 TIMEOUT 1500
    ENVIRONMENT "QOR_TEST_USER=qorsoak;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../gui/lsan.supp:print_suppressions=0")
