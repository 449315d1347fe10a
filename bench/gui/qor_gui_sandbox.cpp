// qor-gui-sandbox: runs a command as the test user beside the real agent and
// the stand-in service, through the GUI end-to-end tests' sandbox.
//
//   tests/tools/run-in-ns.sh --root -- qor-gui-sandbox [--script FILE] -- command [args...]
//
// The agent starts with a saved credential and the service plays the script
// (the stand-in's script language; default its built-in sign-in flow), so a
// desktop program started by the command finds an agent that accepts it and
// signs in. The command gets the sandbox's HOME and a private
// XDG_RUNTIME_DIR; the rest of the environment (DISPLAY, ...) is inherited.
// Exits with the command's status (77 when the sandbox cannot run here).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gui_e2e_sandbox.h"

int main(int argc, char **argv) {
    int first = 1;
    std::string script;
    if (argc > 3 && strcmp(argv[1], "--script") == 0) {
        std::ifstream in(argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || text.str().empty()) {
            fprintf(stderr, "qor-gui-sandbox: cannot read the script %s\n", argv[2]);
            return 2;
        }
        script = text.str();
        first = 3;
    }
    if (argc < first + 2 || strcmp(argv[first], "--") != 0) {
        fprintf(stderr, "usage: qor-gui-sandbox [--script FILE] -- command [args...]\n");
        return 2;
    }
    gui_e2e::Sandbox box;
    if (box.Begin()) {
        box.SeedCredential("demo", "demo-password");
        box.Launch(script);
    }
    return gui_e2e::RunGuiAsTestUser(box, argc - first - 1, argv + first + 1, [](int, char **av) {
        execvp(av[0], av);
        perror("qor-gui-sandbox: exec");
        return 127;
    });
}
