// QorVqA: the per-user agent.
#include "QorMSAgent.h"

int main(int argc, char **argv) {
    qor_agent_end_process(qor_agent_main(argc, argv));
}
