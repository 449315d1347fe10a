// What the stand-in service plays over its link: a script of steps read from a
// file, or the built-in sign-in flow. Both return the stand-in's exit status
// once a stop was requested: 0, or 3 when a scripted wait timed out or a step
// could not be sent.
//
// Script language, one step per line ('#' starts a comment line):
//   wait-connect [ms]            wait for the agent to connect (default 15000 ms)
//   wait-request <type> [ms]     wait for a request of that type not yet waited for
//   send <xml>|<file>            send one message: inline XML (starts with '<'),
//                                or a file, relative to the script's folder
//   fips-notice [status]         send the clear FIPS status notice (default Successful)
//   sleep <ms>                   keep reading (and recording) for ms
//   split <n>                    send the next frame in n writes
//   split-length                 send the next frame with its length field cut
//                                after 10 bytes (the rest 150 ms later)
//   pair                         send the next two frames in one write
//   short-length                 follow the next frame with 10 bytes of a length field
//   bad-length [text]            the next frame's length field holds text (default abc)
//   garbage-payload              the next frame's payload does not decipher
//   drop                         close the agent's connection
//   portal-prompt [user]         send the built-in flow's portal credential
//                                prompt (no status): the portal asking again
//   status <connected|disconnected> [user]
//                                send the built-in flow's status of that state
//   signin [user] [no-notice]    send the sign-in messages of the built-in flow,
//                                then, unless no-notice, a second-factor notice
//                                (the sign-in's end mark)
//   change-prompt [user]         send the password-change prompt
//   change-result <status>       send the answer to a password change
//                                ("successful", or a refusal such as "failed")
//   flow [option...]             hand over to the built-in sign-in flow; options:
//       password <pw>            only <pw> signs in; another password gets the
//                                credential prompt again, as a failed sign-in
//       challenge <answer>       the right password is followed by a passcode
//                                challenge; only <answer> signs in
//       change-password <pw>     the right password gets the password-change
//                                prompt; a new password <pw> signs in
//       manual-gateways          both gateways of the list can be chosen by the
//                                user; a connect to one of them signs in there
//       on-demand                the status says the user connects and
//                                disconnects (else the client is always on)
//       mfa-notice               every sign-in ends with a second-factor notice
//                                (a portal sends one when a protected resource
//                                asks for a second factor, not at a sign-in)
//   answer-status <xml>|<file>   from here on answer every status request with
//                                that message (the script ends there)
//   soak <drop> <fault> <prelogin> [cookie]
//                                from here on answer every numbered connect and
//                                challenge with a notice naming it, drop the link
//                                after every <drop>th answer (at once and gracefully
//                                in turn), shape every
//                                <fault>th answer by the next of split, split length
//                                field, pair, stray short length, bad length,
//                                garbage payload, and send a
//                                pre-login with the cookie after every <prelogin>th
//                                (0 turns a rhythm off; the script ends there)
// After the last step the stand-in keeps reading and recording until stopped.
#pragma once

#include <string>

#include "ServiceLink.h"
#include "ServiceMessages.h"

namespace service {

[[nodiscard]] int RunScript(CServiceLink &link, const char *path);
// What the built-in flow asks of a sign-in (the flow step's options).
struct FlowOptions {
    std::string password;     // empty: any password signs in
    std::string challenge;    // empty: no challenge
    std::string newPassword;  // empty: no password change
    bool manualGateways = false;
    bool onDemand = false;
    bool mfaNotice = false;  // each sign-in ends with a second-factor notice
};
// Parses the options of a flow step; false (with a message) on an unknown one.
[[nodiscard]] bool ParseFlowOptions(const std::string &arg, FlowOptions &options);
[[nodiscard]] int RunDefaultFlow(CServiceLink &link, const FlowOptions &options = FlowOptions());
// The soak step (ServiceSoak.cpp); arg is the rest of its line.
[[nodiscard]] int RunSoak(CServiceLink &link, const std::string &arg);
// The gui-soak step (ServiceGuiSoak.cpp, language there); arg is the rest of its line.
[[nodiscard]] int RunGuiSoak(CServiceLink &link, const std::string &arg);
// Connecting and connected status with the gateway list, host information and,
// with mfaNotice, a second-factor notice.
[[nodiscard]] bool PlaySignIn(CServiceLink &link, const std::string &user, const SignInLook &gw,
                              bool mfaNotice);

}  // namespace service
