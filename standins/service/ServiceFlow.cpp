// The stand-in service's built-in sign-in flow. It answers each request in the
// order received: a portal or credential request with a password signs in
// (gateway list while connecting, connected status, host information with the
// agent configuration); one without a password
// gets a credential prompt, unless it follows a SAML sign-in (a request with a
// pre-login cookie), whose session stands. The flow's options (ServiceRun.h)
// make a sign-in ask for the right password, a passcode or a new password
// first, and let the user choose a gateway. A disconnect or a gateway's credential cancel
// goes back to disconnected, a status request repeats the current status. The link then stays up.
#include "ServiceRun.h"

#include <sstream>
#include <string>
#include <vector>

#include "ServiceMessages.h"

namespace service {

namespace {

enum class State { kDisconnected, kConnected };

// The gateway a request asks for (by address or by name), when it is one of the list.
std::string ChosenGateway(const std::string &request) {
    for (const char *tag : {"manual-select-gateway-ip", "select_gateway_ip"}) {
        const std::string value = MessageValue(request, tag);
        if (value == kEastGateway || value == "East")
            return kEastGateway;
        if (value == kWestGateway || value == "West")
            return kWestGateway;
    }
    return std::string();
}

}  // namespace

bool ParseFlowOptions(const std::string &arg, FlowOptions &options) {
    std::istringstream in(arg);
    for (std::string word; in >> word;) {
        std::string *value = word == "password"          ? &options.password
                             : word == "challenge"       ? &options.challenge
                             : word == "change-password" ? &options.newPassword
                                                         : nullptr;
        if (value) {
            if (!(in >> *value)) {
                fprintf(stderr, "qor-service: flow option %s needs a value\n", word.c_str());
                return false;
            }
        } else if (word == "manual-gateways") {
            options.manualGateways = true;
        } else if (word == "on-demand") {
            options.onDemand = true;
        } else if (word == "mfa-notice") {
            options.mfaNotice = true;
        } else {
            fprintf(stderr, "qor-service: unknown flow option \"%s\"\n", word.c_str());
            return false;
        }
    }
    return true;
}

bool PlaySignIn(CServiceLink &link, const std::string &user, const SignInLook &gw, bool mfaNotice) {
    // No portal message: the desktop program takes one for a request to
    // enter the portal again (portal entry on demand, a new connect when
    // always on), so a sign-in that sent one would start a second round.
    std::vector<std::string> steps = {StatusConnecting(user, gw), StatusConnected(user, gw),
                                      HipMessage(user, gw.onDemand)};
    if (mfaNotice)
        steps.push_back(NoticeMessage());
    for (const std::string &msg : steps) {
        if (!link.Send(msg))
            return false;
        link.Sleep(150);  // keeps the messages in separate reads, as a real service would
    }
    return true;
}

int RunDefaultFlow(CServiceLink &link, const FlowOptions &options) {
    State state = State::kDisconnected;
    std::string user;
    SignInLook gw;
    gw.manual = options.manualGateways;
    gw.onDemand = options.onDemand;
    if (gw.manual)
        gw.tunnel = kEastGateway;
    // After a SAML sign-in a connect without password is the same session.
    bool cookieSession = false;
    std::string cookieUser;
    int status = 0;
    while (!StopRequested()) {
        std::string req;
        if (!link.NextRequest(req)) {
            link.Pump(200);
            continue;
        }
        std::string type = MessageValue(req, "type");
        bool ok = true;
        bool signIn = false;
        if (type == "portal" || type == "user_credential") {
            user = UserOf(req);
            if (!MessageValue(req, "prelogin-cookie").empty()) {
                signIn = true;  // a SAML result: the cookie session stands from now on
                cookieSession = true;
            } else if (!HasSecret(req, "passwd")) {
                if (state == State::kConnected && cookieSession) {
                    user = cookieUser;
                    signIn = true;
                } else {
                    ok = link.Send(CredentialPrompt(user, type == "user_credential"));
                }
            } else if (state == State::kConnected) {
                signIn = true;  // the session stands: no second factor again
            } else if (!options.newPassword.empty() && SecretIs(req, "new-password", options.newPassword)) {
                signIn = true;
            } else if (!options.password.empty() && !SecretIs(req, "passwd", options.password)) {
                ok = link.Send(WrongPasswordPrompt(user));
            } else if (!options.newPassword.empty()) {
                ok = link.Send(ChangePasswordPrompt(user));
            } else if (!options.challenge.empty()) {
                ok = link.Send(ChallengePrompt("Enter the passcode from your token"));
            } else {
                signIn = true;
            }
        } else if (type == "challenge") {
            if (SecretIs(req, "secure-id", options.challenge))
                signIn = true;
            else
                ok = link.Send(ChallengePrompt("Wrong passcode. Enter the passcode from your token"));
        } else if (type == "manual-gateway" && gw.manual) {
            signIn = true;
        } else if (type == "disconnect" || type == "gateway-credential-cancel") {
            state = State::kDisconnected;
            ok = link.Send(StatusDisconnected(gw));
        } else if (type == "status") {
            ok = link.Send(state == State::kConnected ? StatusConnected(user, gw) : StatusDisconnected(gw));
        }
        if (cookieSession && cookieUser.empty())
            cookieUser = user;
        if (signIn) {
            if (gw.manual && !ChosenGateway(req).empty())
                gw.tunnel = ChosenGateway(req);
            ok = PlaySignIn(link, user, gw, options.mfaNotice);
            state = ok ? State::kConnected : state;
        }
        if (!ok) {
            fprintf(stderr, "qor-service: could not answer a %s request\n", type.c_str());
            status = 3;
        }
    }
    return status;
}

}  // namespace service
