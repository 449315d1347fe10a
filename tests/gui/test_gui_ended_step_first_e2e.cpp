// The service's first status is the failure of the sign-in its challenge
// began (ended_step_e2e.h).
#include "ended_step_e2e.h"

class TestGuiEndedStepFirstE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureShownChallengeNotAskedAgain() { ended_step::FailureShownChallengeNotAskedAgain(); }
};

int main(int argc, char **argv) {
    using namespace ended_step;
    return RunEndedStep<TestGuiEndedStepFirstE2e>(argc, argv,
                                                  std::string("wait-connect\nfips-notice\nsend ") +
                                                      kChallenge + "\nsleep 1500\nsend " + Failed() + "\n");
}

#include "test_gui_ended_step_first_e2e.moc"
