// The stand-in service's built-in sign-in flow. It answers each request in the
// order received: a portal or credential request with a password signs in
// (portal state, gateway list while connecting, connected status, host
// information with the agent configuration, a notice); one without a password
// gets a credential prompt. A disconnect request goes back to disconnected, a
// status request repeats the current status. The link then stays up.
#include "ServiceRun.h"

#include <string>

#include "ServiceMessages.h"

namespace service {

namespace {

enum class State { kDisconnected, kConnected };

// The secret form is "#" followed by the value; "#" alone means no password.
bool HasPassword(const std::string &request) {
    std::string pw = MessageValue(request, "passwd");
    return pw.size() > 1 && pw[0] == '#';
}

std::string UserOf(const std::string &request) {
    std::string user = MessageValue(request, "user");
    return user == "___empty_username___" ? std::string() : user;
}

}  // namespace

bool PlaySignIn(CServiceLink &link, const std::string &user) {
    const std::string steps[] = {PortalMessage(user), StatusConnecting(user), StatusConnected(user),
                                 HipMessage(user), NoticeMessage()};
    for (const std::string &msg : steps) {
        if (!link.Send(msg))
            return false;
        link.Sleep(150);  // keeps the messages in separate reads, as a real service would
    }
    return true;
}

int RunDefaultFlow(CServiceLink &link) {
    State state = State::kDisconnected;
    std::string user;
    int status = 0;
    while (!StopRequested()) {
        std::string req;
        if (!link.NextRequest(req)) {
            link.Pump(200);
            continue;
        }
        std::string type = MessageValue(req, "type");
        bool ok = true;
        if (type == "portal" || type == "user_credential") {
            user = UserOf(req);
            if (HasPassword(req)) {
                ok = PlaySignIn(link, user);
                state = ok ? State::kConnected : state;
            } else {
                ok = link.Send(CredentialPrompt(user, type == "user_credential"));
            }
        } else if (type == "disconnect") {
            state = State::kDisconnected;
            ok = link.Send(StatusDisconnected());
        } else if (type == "status") {
            ok = link.Send(state == State::kConnected ? StatusConnected(user) : StatusDisconnected());
        }
        if (!ok) {
            fprintf(stderr, "qor-service: could not answer a %s request\n", type.c_str());
            status = 3;
        }
    }
    return status;
}

}  // namespace service
