/*
 * Builds the XML texts a sign-in consists of, from prompts through link status to host information
 * and notices. Small helpers do the assembly: Esc makes text fit for XML, El wraps a value in a
 * tag, and Doc adds the type and the "response" root. Status messages join a common body with a
 * gateway list whose entries follow from the link state and the SignInLook passed in. Nothing is
 * kept between calls, and the functions only return strings; sending them is up to the caller.
 */
#include "ServiceMessages.h"

#include <ctime>
#include <vector>

#include "qor_util.h"

namespace service {

namespace {

std::string Esc(const std::string &text) {
    // Six output characters per input character leave room for the longest escapes, such as
    // &quot;, and one more for the terminating zero: five characters get 31 bytes. If escaping
    // fails, the result is an empty string.
    std::vector<char> out(text.size() * 6 + 1);
    if (!qor_xml_escape(text.c_str(), out.data(), out.size()))
        return std::string();
    return std::string(out.data());
}

// The value goes in as it is, which lets elements nest. Text that may contain markup characters
// has to pass through Esc first.
std::string El(const char *tag, const std::string &value) {
    return std::string("<") + tag + ">" + value + "</" + tag + ">";
}

// The type comes first, and the body must already be finished markup, because it is not escaped
// here.
std::string Doc(const std::string &type, const std::string &body) {
    return "<response>" + El("type", type) + body + "</response>";
}

// The link states a gateway list tells: no tunnel (disconnected), a tunnel
// being set up, or a signed-in tunnel.
enum class Link { kDown, kConnecting, kUp };

std::string GatewayEntry(const char *address, const char *name, const char *location, const SignInLook &gw,
                         Link link) {
    // One gateway carries the tunnel: the chosen one, else East.
    const bool carrier = (gw.tunnel.empty() ? std::string(kEastGateway) : gw.tunnel) == address;
    // Both flags need the carrier, so the other gateway always reads "no" twice. With gw.tunnel
    // empty and kConnecting, East gets tunnel "yes" and authenticated "no", West "no" and "no";
    // with kUp, East gets "yes" for both. A tunnel name that matches neither address leaves the
    // list without a carrier.
    const bool tunnel = link != Link::kDown && carrier;
    const bool authenticated = link == Link::kUp && carrier;
    // A signed-in tunnel tells when it began and how long it may last (a day).
    const std::string login = authenticated && tunnel
                                  ? El("login-time", std::to_string(time(nullptr))) + El("lifetime", "86400")
                                  : std::string();
    // The manual element is left out altogether when gw.manual is false, rather than sent as "no".
    return "<entry>" + El("gateway", address) + El("description", name) +
           El("tunnel", tunnel ? "yes" : "no") + El("location", location) +
           El("authenticated", authenticated ? "yes" : "no") +
           (gw.manual ? El("manual", "yes") : std::string()) + login + "</entry>";
}

// A disconnected client's list still names the gateways (a manual one can be
// chosen for the next connect) but none carries a tunnel: the agent keeps the
// last list it was sent, so a status without one would leave the old tunnel.
std::string GatewayList(const std::string &user, Link link, const SignInLook &gw) {
    // The user name stands in an attribute here, so its quotes must be escaped as well as its
    // angle brackets. The portal element follows the list as a sibling, which makes the result two
    // elements for the caller to place in a body.
    return "<gateway-list type=\"external\" user=\"" + Esc(user) + "\">" +
           GatewayEntry(kEastGateway, "East", "East coast", gw, link) +
           GatewayEntry(kWestGateway, "West", "West coast", gw, link) + "</gateway-list>" +
           El("portal", kDemoPortal);
}

std::string StatusBody(const char *status, const char *state, const std::string &user,
                       bool onDemand = false) {
    // The portal-status is "Connected" whatever status says: while connecting, the portal has been
    // reached and only the tunnel is pending. A state without a portal therefore cannot use this
    // body.
    return El("status", status) + El("portal-status", "Connected") + El("state", state) + El("error", "") +
           El("on-demand", onDemand ? "yes" : "no") + El("user-name", Esc(user)) +
           El("username-type", "regular") + El("connect-mode", "0");
}

}  // namespace

std::string CredentialPrompt(const std::string &user, bool failed) {
    std::string body = El("portal-status", "Connecting") + El("state", "Connecting...") +
                       El("authentication-message", "Enter login credentials") +
                       El("username-label", "Username") + El("password-label", "Password") +
                       El("user-name", Esc(user)) + El("username-type", "regular") + El("auth-api", "no");
    // Added when failed is false; the prompt for a failed sign-in goes out without this element.
    if (!failed)
        body += El("auth-failed-password-empty", "true");
    return Doc("user_credential", body);
}

std::string WrongPasswordPrompt(const std::string &user) {
    // Has the same type as CredentialPrompt, so a reader must tell them apart by the
    // authentication message. The auth-api and auth-failed-password-empty elements are absent
    // here.
    return Doc("user_credential", El("portal-status", "Connecting") + El("state", "Connecting...") +
                                      El("authentication-message", "Authentication Failed: wrong password") +
                                      El("username-label", "Username") + El("password-label", "Password") +
                                      El("user-name", Esc(user)) + El("username-type", "regular"));
}

std::string StatusConnecting(const std::string &user, const SignInLook &gw) {
    // The same gw feeds the body and the list, so on-demand and the chosen gateway agree within
    // one message.
    return Doc("status", StatusBody("Connecting", "Connecting...", user, gw.onDemand) +
                             GatewayList(user, Link::kConnecting, gw));
}

std::string StatusConnected(const std::string &user, const SignInLook &gw) {
    // Addresses, byte counts and uptime are constants. For the same arguments, only the login-time
    // in the carrier's entry changes from call to call.
    return Doc("status", StatusBody("Connected", "Connected", user, gw.onDemand) +
                             El("server-ip", "198.51.100.7") + El("local-ip", "10.8.0.2") +
                             El("protocol", "IPSec") + El("byte-sent", "1024") + El("byte-received", "2048") +
                             El("uptime", "5") + GatewayList(user, Link::kUp, gw));
}

std::string StatusDisconnected(const SignInLook &gw) {
    // Written out instead of using StatusBody, because portal-status must read "Disconnected" and
    // there is no user to name. The list gets an empty user for the same reason.
    return Doc("status", El("status", "Disconnected") + El("portal-status", "Disconnected") +
                             El("state", "Disconnected") + El("error", "") +
                             El("on-demand", gw.onDemand ? "yes" : "no") +
                             GatewayList(std::string(), Link::kDown, gw));
}

std::string HipMessage(const std::string &user, bool onDemand) {
    // These settings are nested in their own element, apart from the status fields at the top
    // level of the message.
    std::string agentConfig = "<agent-config>" + El("portal-2fa", "no") + El("save-user-credentials", "1") +
                              El("client-upgrade", "disabled") + El("enable-signout", "yes") +
                              El("rediscover-network", "yes") + El("resubmit-host-info", "yes") +
                              "</agent-config>";
    // A portal that leaves out the FIPS status says its start-up failed.
    std::string agentUi = "<agent-ui>" + El("qor-fips-initialization-status", "SUCCESS") +
                          El("can-save-password", "yes") + El("agent-user-override", "allowed") +
                          El("max-agent-user-overrides", "0") + El("agent-user-override-timeout", "0") +
                          El("notification-method", "balloon") + El("show-agent-icon", "yes") +
                          "<welcome-page>" + El("display", "no") + "</welcome-page></agent-ui>";
    // Repeats the connected status but has no gateway list, so the agent keeps the one from the
    // last status message. The onDemand value should match the one given to that status, or the
    // two messages would contradict each other.
    return Doc("hip", StatusBody("Connected", "Connected", user, onDemand) + El("collect-hip-data", "yes") +
                          El("portal-name", "demo-portal") + El("refresh-config", "yes") +
                          El("refresh-config-interval", "24") + agentConfig + agentUi);
}

std::string NoticeMessage() {
    // The text and the address are fixed, so repeated notices are identical.
    return Doc("mfa-notification", El("mfa-notification-msg", "Approve the sign-in on your phone") +
                                       El("mfa-auth-url", "https://mfa.example.test/approve"));
}

std::string SamlPrelogin(const std::string &cookie) {
    // Only the cookie varies; the user name is the same in every answer. The cookie is not escaped
    // here, so it must already be valid XML text.
    return Doc("saml-pre-login", El("saml-auth-method", "POST") + El("saml-request", "PGh0bWw+PC9odG1sPg==") +
                                     El("prelogin-cookie", cookie) + El("saml-username", "alice"));
}

std::string ChangePasswordPrompt(const std::string &user) {
    // Shares its type with the credential prompts; the auth-failed-change-password-failed and
    // change-password-err-msg elements mark it as a request for a new password.
    return Doc("user_credential",
               El("portal-status", "Connecting") + El("state", "Connecting...") +
                   El("authentication-message", "Your password has expired") + El("user-name", Esc(user)) +
                   El("username-type", "regular") + El("auth-failed-change-password-failed", "true") +
                   El("change-password-err-msg", "Your password has expired. Choose a new one."));
}

std::string ChangePasswordResult(const std::string &status) {
    const std::string error =
        status == "successful" ? std::string()
                               : El("error-code", "1") + El("error-message", "The new password was refused.");
    return Doc("change-password-result", El("change-password-status", Esc(status)) + error);
}

std::string ChallengePrompt(const std::string &message) {
    // The message is escaped, so a challenge text may contain characters such as "<" or "&".
    return Doc("challenge", El("respmsg", Esc(message)));
}

std::string FipsStatusNotice(const std::string &status) {
    // The document type and its single element share one name: the first says what kind of message
    // this is, the second carries the status.
    return Doc("qor-fips-initialization-status", El("qor-fips-initialization-status", Esc(status)));
}

}  // namespace service
