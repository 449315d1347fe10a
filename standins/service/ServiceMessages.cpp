#include "ServiceMessages.h"

#include <vector>

#include "qor_util.h"

namespace service {

namespace {

std::string Esc(const std::string &text) {
    std::vector<char> out(text.size() * 6 + 1);
    if (!qor_xml_escape(text.c_str(), out.data(), out.size()))
        return std::string();
    return std::string(out.data());
}

std::string El(const char *tag, const std::string &value) {
    return std::string("<") + tag + ">" + value + "</" + tag + ">";
}

std::string Doc(const std::string &type, const std::string &body) {
    return "<response>" + El("type", type) + body + "</response>";
}

std::string GatewayList(const std::string &user, bool authenticated) {
    const char *auth = authenticated ? "yes" : "no";
    return "<gateway-list type=\"external\" user=\"" + Esc(user) +
           "\">"
           "<entry>" +
           El("gateway", "gw-east.example.test") + El("description", "East") + El("tunnel", "yes") +
           El("location", "East coast") + El("authenticated", auth) + "</entry><entry>" +
           El("gateway", "gw-west.example.test") + El("description", "West") + El("tunnel", "yes") +
           El("location", "West coast") + El("authenticated", "no") + "</entry></gateway-list>" +
           El("portal", kDemoPortal);
}

std::string StatusBody(const char *status, const char *state, const std::string &user) {
    return El("status", status) + El("portal-status", "Connected") + El("state", state) + El("error", "") +
           El("on-demand", "no") + El("user-name", Esc(user)) + El("username-type", "regular") +
           El("connect-mode", "0");
}

}  // namespace

std::string PortalMessage(const std::string &user) {
    return Doc("portal", El("portal-status", "Connected") + El("state", "Connecting...") +
                             El("user-name", Esc(user)) + El("username-type", "regular"));
}

std::string CredentialPrompt(const std::string &user, bool failed) {
    std::string body = El("portal-status", "Connecting") + El("state", "Connecting...") +
                       El("authentication-message", "Enter login credentials") +
                       El("username-label", "Username") + El("password-label", "Password") +
                       El("user-name", Esc(user)) + El("username-type", "regular") + El("auth-api", "no");
    if (!failed)
        body += El("auth-failed-password-empty", "true");
    return Doc("user_credential", body);
}

std::string StatusConnecting(const std::string &user) {
    return Doc("status", StatusBody("Connecting", "Connecting...", user) + GatewayList(user, false));
}

std::string StatusConnected(const std::string &user) {
    return Doc("status", StatusBody("Connected", "Connected", user) + El("server-ip", "198.51.100.7") +
                             El("local-ip", "10.8.0.2") + El("protocol", "IPSec") + El("byte-sent", "1024") +
                             El("byte-received", "2048") + El("uptime", "5") + GatewayList(user, true));
}

std::string StatusDisconnected() {
    return Doc("status", El("status", "Disconnected") + El("portal-status", "Disconnected") +
                             El("state", "Disconnected") + El("error", "") + El("on-demand", "no"));
}

std::string HipMessage(const std::string &user) {
    std::string agentConfig = "<agent-config>" + El("portal-2fa", "no") + El("save-user-credentials", "1") +
                              El("client-upgrade", "disabled") + El("enable-signout", "yes") +
                              El("rediscover-network", "yes") + El("resubmit-host-info", "yes") +
                              "</agent-config>";
    std::string agentUi = "<agent-ui>" + El("can-save-password", "yes") +
                          El("max-agent-user-overrides", "0") + El("agent-user-override-timeout", "0") +
                          El("notification-method", "balloon") + El("show-agent-icon", "yes") +
                          "<welcome-page>" + El("display", "no") + "</welcome-page></agent-ui>";
    return Doc("hip", StatusBody("Connected", "Connected", user) + El("collect-hip-data", "yes") +
                          El("portal-name", "demo-portal") + El("refresh-config", "yes") +
                          El("refresh-config-interval", "24") + agentConfig + agentUi);
}

std::string NoticeMessage() {
    return Doc("mfa-notification", El("mfa-notification-msg", "Approve the sign-in on your phone") +
                                       El("mfa-auth-url", "https://mfa.example.test/approve"));
}

std::string FipsStatusNotice(const std::string &status) {
    return Doc("qor-fips-initialization-status", El("qor-fips-initialization-status", Esc(status)));
}

}  // namespace service
