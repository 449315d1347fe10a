// The service asks a challenge, drops its link and tells the agent that
// links again of the failure (ended_step_e2e.h).
#include "ended_step_e2e.h"

class TestGuiEndedStepRelinkE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureShownChallengeNotAskedAgain() { ended_step::FailureShownChallengeNotAskedAgain(); }
};

int main(int argc, char **argv) {
    using namespace ended_step;
    return RunEndedStep<TestGuiEndedStepRelinkE2e>(
        argc, argv,
        std::string("wait-connect\nfips-notice\nsend ") + kDisconnected + "\nsend " + kChallenge +
            "\nsleep 500\ndrop\nwait-connect 30000\nfips-notice\nsend " + Failed() + "\n");
}

#include "test_gui_ended_step_relink_e2e.moc"
