// The messages the stand-in service sends in its default sign-in flow. Each is
// one "response" document with the elements the agent's receivers read: portal
// state, credential prompt, status texts with a gateway list, the host
// information with the portal's agent configuration, and a second-factor notice.
// User names are XML-escaped before they are placed in a message.
#pragma once

#include <string>

namespace service {

constexpr const char *kDemoPortal = "portal.example.test";

std::string PortalMessage(const std::string &user);
std::string CredentialPrompt(const std::string &user, bool failed);
std::string StatusConnecting(const std::string &user);
std::string StatusConnected(const std::string &user);
std::string StatusDisconnected();
std::string HipMessage(const std::string &user);
std::string NoticeMessage();
std::string FipsStatusNotice(const std::string &status);

}  // namespace service
