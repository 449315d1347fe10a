// The GUI link's end-to-end fixture: the agent sandbox with qor-guiclient
// playing the GUI on 127.0.0.1:4769 (its replies one a line in a file of the
// case's folder).
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "agent_sandbox.h"

namespace e2e {

class UiLink : public AgentSandbox {
protected:
    std::string As() const { return std::to_string(m_uid) + ":" + std::to_string(m_gid); }
    std::string Uid() const { return std::to_string(m_uid); }
    std::string Client() const { return std::string(QOR_BINARY_DIR) + "/qor-guiclient"; }

    // Runs qor-guiclient with args; its replies go to out, its stderr to err.
    int RunClient(const std::string &args, const std::string &name) {
        const std::string cmd = Client() + " " + args + " --out '" + m_root + "/" + name + ".out' 2>'" +
                                m_root + "/" + name + ".err'";
        const int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::vector<std::string> Lines(const std::string &name) const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(m_root + "/" + name + ".out"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }
    void StartAll(const std::string &script = std::string()) {
        SeedCredential("alice", "pw");
        StartService(script);
        StartAgent();
        // On a busy machine the start has taken over 10 s.
        ASSERT_TRUE(WaitAgentLog("SocketMonitor started.", 20000)) << "agent did not start";
        // The listener is up once a probe connects.
        ASSERT_TRUE(PollUntil(15000, [&] { return RunClient("--as " + As() + " --wait 100", "probe") == 0; }))
            << "no probe was taken";
    }
    std::string Request(const std::string &type, const std::string &extra = std::string()) const {
        return "'<request><type>" + type + "</type><uid>" + Uid() + "</uid>" + extra + "</request>'";
    }
};

}  // namespace e2e
