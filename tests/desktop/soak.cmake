# The desktop program under load (soak.sh): the stand-in service's gui-soak
# step pushes messages through the real agent to the real QorVqUI under Xvfb
# while the script answers prompts and restarts the agent. The suite runs a
# short soak: 400 messages in an optimised build (about two minutes), 200
# under the sanitizers, which run the GUI several times slower; the script's
# own default is the long soak of 2,000 (about ten minutes). A test user of
# its own (see CMakeLists.txt here).
if(QOR_SANITIZE)
  set(QOR_SOAK_SUITE_COUNT 200)
else()
  set(QOR_SOAK_SUITE_COUNT 400)
endif()
add_test(NAME desktop_soak
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/../tools/run-in-ns.sh --root --
                 ${CMAKE_CURRENT_SOURCE_DIR}/soak.sh ${CMAKE_BINARY_DIR})
set_tests_properties(desktop_soak PROPERTIES LABELS desktop SKIP_RETURN_CODE 77 TIMEOUT 1500
    ENVIRONMENT "QOR_SOAK_COUNT=${QOR_SOAK_SUITE_COUNT};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../gui/lsan.supp:print_suppressions=0")
qor_test_user(desktop_soak ${QOR_TEST_USER_PREFIX}soak)
