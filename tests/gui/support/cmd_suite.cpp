/*
 * Gives each test function its own link, so recorded requests never carry over.
 */
#include "cmd_suite.h"

void CmdSuite::initTestCase() {
    QVERIFY2(qorguitest::Link::prepareSuite(), "runs as the test user");
}

void CmdSuite::init() {
    m_link = new qorguitest::Link;
    QVERIFY(linkSocketFirst() ? m_link->listen() : m_link->agent.listen());
    makeCommands();
}

void CmdSuite::cleanup() {
    // Wired commands were handed pointers into the link, so they go first.
    for (auto it = m_cmds.rbegin(); it != m_cmds.rend(); ++it)
        delete *it;
    m_cmds.clear();
    delete m_link;
    m_link = nullptr;
}
