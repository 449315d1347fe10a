// Base of the command suites (test_cmd_*): a fresh qorguitest::Link (the
// fake agent listening, a GUI socket and a status model) for every test
// function, and the commands a suite makes in makeCommands, wired to it and
// deleted, newest first, before it. The suite runs as the test user.
#pragma once

#include <vector>

#include <QObject>

#include "gui_test_util.h"

class CmdSuite : public QObject {
    Q_OBJECT
protected:
    // Per test function, once the agent listens: make the suite's commands.
    virtual void makeCommands() {}
    // Whether the GUI socket links to the agent before each test function, as
    // the program's start-up does (a send never connects by itself).
    virtual bool linkSocketFirst() const { return true; }
    // Wires cmd to the link (unless wire is false); the suite deletes it
    // after the test function.
    template <class C>
    C *add(C *cmd, bool wire = true) {
        if (wire)
            m_link->wire(*cmd);
        m_cmds.push_back(cmd);
        return cmd;
    }

    qorguitest::Link *m_link = nullptr;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

private:
    std::vector<QorVqUICmdBase *> m_cmds;
};
