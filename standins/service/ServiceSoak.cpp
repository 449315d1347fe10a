// The "soak" step of the stand-in service: it answers every numbered request
// with a second-factor notice that names the request's type and number, so
// the reply the agent relays proves the whole round trip, and between answers
// it drops the link (at once and gracefully, in turn) and sends bad frames on
// a fixed rhythm. A request's number is the text after the last '.' of its
// carried field (the gateway of a connect, the answer of a challenge), so a
// secret before it never reaches the notice.
#include "ServiceRun.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

namespace service {

namespace {

constexpr int kDropWaitMs = 3000;    // for the agent to close its end
constexpr int kAgentCloseMs = 5000;  // for the agent to close the link on a bad frame
constexpr int kStrayWaitMs = 1000;   // for the agent to deal with stray bytes
constexpr int kQuietMs = 100;        // before a drop at once: nothing sent, the sender idle

// The number after the last '.' of text, or empty.
std::string NumberOf(const std::string &text) {
    size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot + 1 >= text.size())
        return std::string();
    std::string n = text.substr(dot + 1);
    for (char c : n)
        if (!isdigit(static_cast<unsigned char>(c)))
            return std::string();
    return n;
}

std::string SeqOf(const std::string &type, const std::string &request) {
    if (type == "invalid-gateway-credential")
        return NumberOf(MessageValue(request, "gateway"));
    if (type == "challenge")
        return NumberOf(MessageValue(request, "secure-id"));
    return std::string();
}

std::string Answer(const std::string &type, const std::string &seq) {
    return "<response><type>mfa-notification</type><mfa-notification-msg>soak " + type + " " + seq +
           "</mfa-notification-msg><mfa-auth-url>https://mfa.example.test/soak</mfa-auth-url></response>";
}

// A message the agent takes without a reply of its own.
const char kFiller[] = "<response><type>hello</type></response>";
// The agent's sender takes one request per service message or per 500 ms: while
// no request waits here, a hello this often keeps its queue moving.
constexpr int kNudgeMs = 20;

struct Counts {
    int answered = 0;
    int drops = 0;
    int splits = 0;
    int pairs = 0;
    int malformed = 0;
    int cookies = 0;
};

// Sends one answer shaped by the next fault of the rotation: split payload,
// split length field, paired, stray short length, bad length, undecipherable
// payload. The last three are bad input: the answer goes only once the agent
// has dealt with them, never in the same stretch of stream.
bool SendWithFault(CServiceLink &link, const std::string &answer, int kind, Counts &n) {
    switch (kind % 6) {
        case 0:
            link.Arm(Fault::kSplit, 3);
            ++n.splits;
            return link.Send(answer);
        case 1:
            link.Arm(Fault::kSplitLength);
            ++n.splits;
            return link.Send(answer);
        case 2:
            link.Arm(Fault::kPair);
            ++n.pairs;
            return link.Send(answer) && link.Send(kFiller);
        case 3:
            // Ten bytes of a length field that never go on: the frame after them
            // is taken for their rest, or they are dropped with their read.
            link.Arm(Fault::kShortLength);
            ++n.malformed;
            if (!link.Send(kFiller) || !link.Send(kFiller))
                return false;
            (void)link.WaitAgentClose(kStrayWaitMs);
            return link.Send(answer);
        case 4:
            link.Arm(Fault::kBadLength);
            break;
        default:
            link.Arm(Fault::kGarbagePayload);
            break;
    }
    ++n.malformed;
    if (!link.Send(kFiller))
        return false;
    // The agent closes the link on the bad frame; the answer goes on the next one,
    // never behind the bad frame where the agent would drop it with the rest.
    if (!link.WaitAgentClose(kAgentCloseMs))
        fprintf(stderr, "qor-service: the agent kept the link after a bad frame\n");
    return link.Send(answer);
}

}  // namespace

int RunSoak(CServiceLink &link, const std::string &arg) {
    int dropEvery = 0, faultEvery = 0, cookieEvery = 0;
    std::string cookie;
    std::istringstream in(arg);
    in >> dropEvery >> faultEvery >> cookieEvery >> cookie;
    Counts n;
    int status = 0;
    while (!StopRequested()) {
        std::string req;
        if (!link.NextRequest(req)) {
            link.Pump(kNudgeMs);
            if (link.Connected() && !link.NextRequest(req)) {
                (void)link.Send(kFiller);  // a link the agent just closed is no fault
                continue;
            }
            if (req.empty())
                continue;
        }
        const std::string type = MessageValue(req, "type");
        const std::string seq = SeqOf(type, req);
        if (seq.empty())
            continue;
        ++n.answered;
        const bool fault = faultEvery > 0 && n.answered % faultEvery == 0;
        const bool ok = fault ? SendWithFault(link, Answer(type, seq), n.answered / faultEvery - 1, n)
                              : link.Send(Answer(type, seq));
        if (!ok) {
            fprintf(stderr, "qor-service: could not answer %s %s\n", type.c_str(), seq.c_str());
            status = 3;
        }
        if (cookieEvery > 0 && !cookie.empty() && n.answered % cookieEvery == 0 &&
            link.Send(SamlPrelogin(cookie)))
            ++n.cookies;
        if (dropEvery > 0 && n.answered % dropEvery == 0) {
            if (n.drops % 2 == 0) {
                // A quiet moment, then a message that wakes the agent's sender
                // with the close in the same segment: the sender must not write
                // into the closed link. (A frame already on its way when a link
                // closes is lost whoever closes; the quiet keeps none on its way.)
                link.Sleep(kQuietMs);
                link.DropAbruptlyAfter(kFiller);
            } else {
                link.DropGracefully(kDropWaitMs);
            }
            ++n.drops;
        }
        if (n.answered % 100 == 0 || fault)
            fprintf(stderr,
                    "qor-service: soak answered %d drops %d split %d paired %d malformed %d prelogin %d\n",
                    n.answered, n.drops, n.splits, n.pairs, n.malformed, n.cookies);
    }
    fprintf(stderr, "qor-service: soak answered %d drops %d split %d paired %d malformed %d prelogin %d\n",
            n.answered, n.drops, n.splits, n.pairs, n.malformed, n.cookies);
    return status;
}

}  // namespace service
