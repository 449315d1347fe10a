// The service sends status Disconnected, a challenge and 1.5 s later the
// failure of its sign-in (ended_step_e2e.h).
#include "ended_step_e2e.h"

class TestGuiEndedStepE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureShownChallengeNotAskedAgain() { ended_step::FailureShownChallengeNotAskedAgain(); }
};

int main(int argc, char **argv) {
    using namespace ended_step;
    return RunEndedStep<TestGuiEndedStepE2e>(argc, argv,
                                             std::string("wait-connect\nfips-notice\nsend ") + kDisconnected +
                                                 "\nsend " + kChallenge + "\nsleep 1500\nsend " + Failed() +
                                                 "\n");
}

#include "test_gui_ended_step_e2e.moc"
