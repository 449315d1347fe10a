// The "gui-soak" step of the stand-in service: load for the desktop program
// through the agent. It answers the sign-in as the built-in flow does (a
// credential prompt, then the sign-in messages for any password, ending with
// a second-factor notice), and while
// signed in pushes <count> messages the agent relays to the GUI: status with
// gateway lists of 1 to 100 gateways, every tenth carrying a host-information
// notice (a balloon, every fourth a popup), a second-factor notice every 20th,
// the host information every 30th, a quarantine notice every 50th and, when a
// cookie is given, a SAML pre-login answer carrying it every 100th (from the
// 15th; the GUI opens its web window, the next status closes it). Halfway it
// sends one passcode challenge and pauses until the right passcode comes back
// (sent again after a new sign-in).
// Every <drop>th push drops the link (at once and gracefully, in turn).
//
//   gui-soak <count> <pace-ms> <drop> <passcode> [<cookie>]
//
// The agent spaces its GUI replies (200 ms), so pushes are paced: <pace-ms>
// after each message, twice that after one that gives the GUI two replies.
// Progress lines ("gui-soak pushed N ...") and a closing "gui-soak done" line
// go to stderr; the passcode and the cookie are never logged. A disconnect pauses the pushes
// until the next sign-in: the portal request of an agent that links up again
// (retrieve-cache-only) gets the disconnected status, a Connect signs in.
// After the last push the step goes on answering.
#include "ServiceRun.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <sstream>
#include <string>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxGateways = 100;
constexpr int kChallengeWaitMs = 120000;
constexpr int kDropWaitMs = 3000;
constexpr int kReportEvery = 50;

// The user connects and disconnects (the connected view has a Disconnect button).
SignInLook OnDemand() {
    SignInLook look;
    look.onDemand = true;
    return look;
}

struct GuiSoak {
    int count = 0;
    int paceMs = 250;
    int dropEvery = 0;
    std::string passcode;
    std::string cookie;

    std::string user;
    bool signedIn = false;
    bool userDisconnected = false;  // by a disconnect request, until the next sign-in
    int pushed = 0;
    int replies = 0;  // GUI replies the pushes ask of the agent
    int drops = 0;
    int notices = 0;  // host-information notices
    int mfa = 0;
    int quarantine = 0;
    int hip = 0;
    int cookies = 0;  // pre-login answers
    int maxGateways = 0;
    bool challengeSent = false;
    bool challengeAnswered = false;
    Clock::time_point challengeAt;
    Clock::time_point nextPush;
};

std::string HipNotice(int seq, bool balloon) {
    return "<gateway-hip-response><response status=\"success\"><notification><hip-notification>"
           "<entry name=\"soak-av\"><value>" +
           std::to_string(seq) + "</value><message>Update the antivirus definitions (" + std::to_string(seq) +
           ")</message><show-notification-as>" + (balloon ? "system-tray-balloon" : "popup") +
           "</show-notification-as></entry></hip-notification></notification></response></"
           "gateway-hip-response>";
}

// n gateways; the first carries the tunnel and, when notice is set, the notice.
std::string GatewayEntries(int n, const std::string &notice) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        const std::string id = std::to_string(i);
        out += "<entry><gateway>gw-" + id + ".example.test</gateway><description>Gateway " + id +
               "</description><tunnel>" + (i == 1 ? "yes" : "no") + "</tunnel><location>Region " + id +
               "</location><authenticated>" + (i == 1 ? "yes" : "no") + "</authenticated>" +
               (i == 1 ? "<login-time>" + std::to_string(time(nullptr)) +
                             "</login-time><lifetime>86400</lifetime>" + notice
                       : std::string()) +
               "</entry>";
    }
    return out;
}

// The connected status of the flow with its gateway list replaced by entries,
// and extra elements before its end.
std::string ConnectedWith(const std::string &user, const std::string &entries, const std::string &extra) {
    std::string doc = StatusConnected(user, OnDemand());
    const size_t open = doc.find("<gateway-list");
    const size_t body = open == std::string::npos ? open : doc.find('>', open);
    const size_t close = doc.find("</gateway-list>");
    if (body != std::string::npos && close != std::string::npos && close > body)
        doc.replace(body + 1, close - body - 1, entries);
    const size_t end = doc.rfind("</response>");
    if (end != std::string::npos)
        doc.insert(end, extra);
    return doc;
}

// The next pushed message (push number seq, from 1) and the GUI replies it asks for.
std::string NextMessage(GuiSoak &s, int seq, int &replies) {
    replies = 1;
    if (seq % 100 == 15 && !s.cookie.empty()) {
        ++s.cookies;
        return SamlPrelogin(s.cookie);
    }
    if (seq % 50 == 0) {
        ++s.quarantine;
        return ConnectedWith(s.user, GatewayEntries(2, std::string()),
                             "<error-must-show>This computer is quarantined (" + std::to_string(seq) +
                                 "). Contact the help desk.</error-must-show>");
    }
    if (seq % 20 == 0) {
        ++s.mfa;
        return NoticeMessage();
    }
    if (seq % 30 == 0) {
        ++s.hip;
        return HipMessage(s.user, true);
    }
    const int gateways = seq % 10 == 9 ? kMaxGateways : 1 + (seq * 7) % kMaxGateways;
    if (gateways > s.maxGateways)
        s.maxGateways = gateways;
    std::string notice;
    if (seq % 10 == 0) {
        ++s.notices;
        notice = HipNotice(seq, seq % 40 != 0);
        replies = 2;
    }
    return ConnectedWith(s.user, GatewayEntries(gateways, notice), std::string());
}

void Report(const GuiSoak &s, const char *what) {
    fprintf(stderr,
            "qor-service: gui-soak %s pushed %d replies %d drops %d notices %d mfa %d quarantine %d hip %d "
            "pre-login %d gateways %d challenge %s\n",
            what, s.pushed, s.replies, s.drops, s.notices, s.mfa, s.quarantine, s.hip, s.cookies,
            s.maxGateways, s.challengeAnswered ? "answered" : (s.challengeSent ? "sent" : "no"));
}

// Answers one request; false when the answer could not be sent.
bool Answer(CServiceLink &link, GuiSoak &s, const std::string &req) {
    const std::string type = MessageValue(req, "type");
    if (type == "portal" || type == "user_credential") {
        const std::string user = UserOf(req);
        if (!user.empty())
            s.user = user;
        if (!HasSecret(req, "passwd"))
            return link.Send(CredentialPrompt(s.user, type == "user_credential"));
        // An agent linking up again asks for what the service holds: after the
        // user's Disconnect that is no connection, until a Connect asks anew.
        if (s.userDisconnected && MessageValue(req, "retrieve-cache-only") == "yes")
            return link.Send(StatusDisconnected(OnDemand()));
        s.userDisconnected = false;
        s.signedIn = PlaySignIn(link, s.user, OnDemand(), true);
        // A challenge the last agent did not answer goes to this one again.
        if (s.challengeSent && !s.challengeAnswered)
            s.challengeSent = false;
        s.nextPush = Clock::now() + std::chrono::milliseconds(s.paceMs);
        return s.signedIn;
    }
    if (type == "challenge") {
        if (!SecretIs(req, "secure-id", s.passcode))
            return link.Send(ChallengePrompt("Wrong passcode. Enter the passcode from your token"));
        s.challengeAnswered = true;
        Report(s, "challenge");
        return link.Send(StatusConnected(s.user, OnDemand()));
    }
    if (type == "disconnect") {
        s.signedIn = false;
        s.userDisconnected = true;
        return link.Send(StatusDisconnected(OnDemand()));
    }
    if (type == "status")
        return link.Send(s.signedIn ? StatusConnected(s.user, OnDemand()) : StatusDisconnected(OnDemand()));
    return true;
}

// Pushes the next message when it is due. One the link lost is sent again.
void Push(CServiceLink &link, GuiSoak &s) {
    if (!s.signedIn || !link.Connected() || s.pushed >= s.count || Clock::now() < s.nextPush)
        return;
    if (s.challengeSent && !s.challengeAnswered) {
        if (Clock::now() - s.challengeAt < std::chrono::milliseconds(kChallengeWaitMs))
            return;
        fprintf(stderr, "qor-service: gui-soak: no right passcode within %d ms, going on\n",
                kChallengeWaitMs);
        s.challengeAnswered = true;
    }
    if (!s.challengeSent && s.pushed == s.count / 2) {
        if (!link.Send(ChallengePrompt("Enter the passcode from your token")))
            return;  // sent again on the next link
        s.challengeSent = true;
        s.challengeAt = Clock::now();
        Report(s, "challenge-sent");
        return;
    }
    int replies = 1;
    const std::string msg = NextMessage(s, s.pushed + 1, replies);
    if (!link.Send(msg))
        return;
    ++s.pushed;
    s.replies += replies;
    s.nextPush = Clock::now() + std::chrono::milliseconds(s.paceMs * replies);
    if (s.dropEvery > 0 && s.pushed % s.dropEvery == 0) {
        link.Sleep(s.paceMs);  // the message reaches the agent before the drop
        if (s.drops % 2 == 0)
            link.Drop();
        else
            link.DropGracefully(kDropWaitMs);
        ++s.drops;
    }
    if (s.pushed % kReportEvery == 0 || s.pushed == s.count)
        Report(s, s.pushed == s.count ? "done" : "progress");
}

}  // namespace

int RunGuiSoak(CServiceLink &link, const std::string &arg) {
    GuiSoak s;
    std::istringstream in(arg);
    if (!(in >> s.count >> s.paceMs >> s.dropEvery >> s.passcode) || s.count < 0 || s.paceMs < 0) {
        fprintf(stderr, "qor-service: gui-soak needs <count> <pace-ms> <drop> <passcode> [<cookie>]\n");
        return 2;
    }
    in >> s.cookie;
    int status = 0;
    while (!StopRequested()) {
        std::string req;
        if (link.NextRequest(req)) {
            if (!Answer(link, s, req)) {
                fprintf(stderr, "qor-service: gui-soak could not answer a %s request\n",
                        MessageValue(req, "type").c_str());
                status = 3;
            }
            continue;
        }
        Push(link, s);
        link.Pump(20);
    }
    Report(s, "stopped");
    return status;
}

}  // namespace service
