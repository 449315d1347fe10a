// QorVqA: the per-user agent.
#include "QorMSAgent.h"
#include "qor_sys.h"

int main(int argc, char **argv) {
    // Before anything opens: a launcher that closed 0-2 would otherwise hand
    // them to the settings folder or a socket, and log lines would go there.
    if (qor_sys_reserve_std_fds() != 0)
        qor_agent_end_process(1);
    qor_agent_end_process(qor_agent_main(argc, argv));
}
