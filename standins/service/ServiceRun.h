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
//   signin [user]                send the sign-in messages of the built-in flow
//   flow                         hand over to the built-in sign-in flow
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

namespace service {

[[nodiscard]] int RunScript(CServiceLink &link, const char *path);
[[nodiscard]] int RunDefaultFlow(CServiceLink &link);
// The soak step (ServiceSoak.cpp); arg is the rest of its line.
[[nodiscard]] int RunSoak(CServiceLink &link, const std::string &arg);
// Portal state, gateway list, connecting and connected status, host information, notice.
[[nodiscard]] bool PlaySignIn(CServiceLink &link, const std::string &user);

}  // namespace service
