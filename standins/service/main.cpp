// qor-service: a small stand-in for the system service, for tests and demos.
//
//   qor-service [--port N] [--record FILE] [--script FILE]
//       listens on 127.0.0.1:N (4767), records every request to FILE and plays
//       the script (see ServiceRun.h) or, without one, the built-in sign-in flow;
//       runs until TERM or INT.
//   qor-service --seed DIR [--portal NAME] --user NAME
//       writes a saved credential (password read from the first line of standard
//       input) into DIR/qorvqa.xml and exits.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "ServiceMessages.h"
#include "ServiceRun.h"
#include "ServiceSeed.h"

namespace {

void OnStop(int) {
    service::RequestStop();
}

int Usage() {
    fprintf(stderr,
            "usage: qor-service [--port N] [--record FILE] [--script FILE]\n"
            "       qor-service --seed DIR [--portal NAME] --user NAME  (password on stdin)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    int port = 4767;
    const char *record = nullptr;
    const char *script = nullptr;
    const char *seed = nullptr;
    const char *portal = service::kDemoPortal;
    const char *user = nullptr;
    // Every option takes a value.
    for (int i = 1; i < argc; i += 2) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            return Usage();
        if (strcmp(a, "--port") == 0)
            port = atoi(v);
        else if (strcmp(a, "--record") == 0)
            record = v;
        else if (strcmp(a, "--script") == 0)
            script = v;
        else if (strcmp(a, "--seed") == 0)
            seed = v;
        else if (strcmp(a, "--portal") == 0)
            portal = v;
        else if (strcmp(a, "--user") == 0)
            user = v;
        else
            return Usage();
    }
    if (seed) {
        if (!user)
            return Usage();
        std::string password;
        std::getline(std::cin, password);
        return service::SeedUserFile(seed, portal, user, password);
    }
    if (port <= 0 || port > 65535)
        return Usage();

    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    service::CServiceLink link;
    if (!link.Listen(port) || (record && !link.OpenRecord(record)))
        return 1;
    int status = script ? service::RunScript(link, script) : service::RunDefaultFlow(link);
    fprintf(stderr, "qor-service: stopped (%d)\n", status);
    return status;
}
