// QorVqA: the per-user agent.
#include "QorMSAgent.h"

int main(int argc, char **argv) {
    return qor_agent_main(argc, argv);
}
