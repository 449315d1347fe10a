// The messages the stand-in service sends in its default sign-in flow. Each is
// one "response" document with the elements the agent's receivers read: the
// credential prompt, status texts with a gateway list, the host
// information with the portal's agent configuration, a second-factor notice, and
// the challenge and password-change prompts, and a SAML pre-login answer.
// User names are XML-escaped before they are placed in a message.
#pragma once

#include <string>

namespace service {

constexpr const char *kDemoPortal = "portal.example.test";

std::string CredentialPrompt(const std::string &user, bool failed);
// The credential prompt after a wrong password.
std::string WrongPasswordPrompt(const std::string &user);
// The two gateways of the list.
constexpr const char *kEastGateway = "gw-east.example.test";
constexpr const char *kWestGateway = "gw-west.example.test";
// What the status messages tell of the sign-in.
struct SignInLook {
    bool manual = false;    // the user may choose either gateway
    std::string tunnel;     // the gateway that carries the tunnel; empty: East
    bool onDemand = false;  // the user connects and disconnects (else always on)
};

std::string StatusConnecting(const std::string &user, const SignInLook &gw = SignInLook());
std::string StatusConnected(const std::string &user, const SignInLook &gw = SignInLook());
// Disconnected: the gateway list with no tunnel and nothing signed in.
std::string StatusDisconnected(const SignInLook &gw = SignInLook());
std::string HipMessage(const std::string &user, bool onDemand = false);
std::string NoticeMessage();
// The password-change prompt (a credential prompt that says the password expired).
std::string ChangePasswordPrompt(const std::string &user);
// The answer to a password change: "successful" or a refusal with its error.
std::string ChangePasswordResult(const std::string &status);
// The passcode challenge.
std::string ChallengePrompt(const std::string &message);
std::string FipsStatusNotice(const std::string &status);
// A SAML pre-login answer (POST form, an empty page) carrying a pre-login cookie.
std::string SamlPrelogin(const std::string &cookie);

}  // namespace service
