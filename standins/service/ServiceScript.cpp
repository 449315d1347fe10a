// Script loading and playing for the stand-in service (language in ServiceRun.h).
#include "ServiceRun.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ServiceMessages.h"

namespace service {

namespace {

// Plays a script of steps against the link to the agent. The whole file is parsed and its verbs
// checked before the first step plays, so an unknown verb ends the run before anything is sent.
// Plain steps go through Play one by one; flow, soak, gui-soak and answer-status take the link
// over for the rest of the run, and steps written after them do not play. When the steps run out
// or one fails, the link is still pumped until a stop is requested.
struct Step {
    int line = 0;
    std::string verb;
    std::string arg;  // rest of the line, trimmed
};

// Carriage returns count as blanks, so a script with CRLF line ends reads the same. Text made only
// of blanks gives an empty string.
std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A verb has to stand here and also be handled in Play or RunScript. One that is only listed here
// would fall through to the end of Play and count as done.
bool KnownVerb(const std::string &v) {
    static const char *verbs[] = {"wait-connect", "wait-request",    "send",          "fips-notice",
                                  "sleep",        "split",           "pair",          "short-length",
                                  "bad-length",   "garbage-payload", "drop",          "signin",
                                  "flow",         "split-length",    "answer-status", "soak",
                                  "gui-soak",     "change-prompt",   "change-result", "portal-prompt",
                                  "status"};
    for (const char *k : verbs)
        if (v == k)
            return true;
    return false;
}

bool Load(const char *path, std::vector<Step> &steps) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "qor-service: cannot read script %s\n", path);
        return false;
    }
    std::string raw;
    // Blank and comment lines are counted too, so the number in a message is the line's place in
    // the file.
    for (int n = 1; std::getline(in, raw); ++n) {
        std::string line = Trim(raw);
        // A '#' opens a comment only at the start of the trimmed line; later in the line it
        // belongs to the argument.
        if (line.empty() || line[0] == '#')
            continue;
        Step s;
        s.line = n;
        size_t sp = line.find_first_of(" \t");
        // "split 3" has its blank at 5, giving the verb "split" and the argument "3". Without a
        // blank, sp is npos and substr takes the whole line as the verb.
        s.verb = line.substr(0, sp);
        s.arg = sp == std::string::npos ? std::string() : Trim(line.substr(sp));
        if (!KnownVerb(s.verb)) {
            fprintf(stderr, "qor-service: %s:%d: unknown step \"%s\"\n", path, n, s.verb.c_str());
            return false;
        }
        steps.push_back(s);
    }
    return true;
}

std::string Folder(const char *path) {
    std::string p(path);
    size_t slash = p.rfind('/');
    // "a/b.txt" gives "a" and "b.txt" gives ".". For "/b.txt" the result is empty, and the slash
    // ReadMessage adds makes it the root again.
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

bool ReadMessage(const std::string &arg, const std::string &folder, std::string &text) {
    // An argument that starts with '<' is the message itself, not a file name.
    if (!arg.empty() && arg[0] == '<') {
        text = arg;
        return true;
    }
    // A relative name is looked up beside the script, not in the working directory, so a script
    // plays the same from wherever it is started.
    std::string path = !arg.empty() && arg[0] == '/' ? arg : folder + "/" + arg;
    std::ifstream in(path);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    // The newline that ends the file does not become part of the message.
    text = Trim(ss.str());
    return true;
}

// Splits "word [number]" into the word and the number (or fallback).
void WordAndNumber(const std::string &arg, std::string &word, int &number, int fallback) {
    std::istringstream ss(arg);
    ss >> word;
    // "status 5000" gives "status" and 5000; "status" alone gives the fallback. It is set here
    // because a failed read can leave 0 in number.
    if (!(ss >> number))
        number = fallback;
}

// Plays one step; false when the script cannot go on.
bool Play(CServiceLink &link, const Step &s, const std::string &folder) {
    if (s.verb == "wait-connect")
        return link.WaitConnect(s.arg.empty() ? 15000 : atoi(s.arg.c_str()));
    if (s.verb == "wait-request") {
        std::string type;
        int ms = 15000;
        WordAndNumber(s.arg, type, ms, 15000);
        return link.WaitRequest(type, ms, nullptr);
    }
    if (s.verb == "send") {
        std::string text;
        if (!ReadMessage(s.arg, folder, text)) {
            fprintf(stderr, "qor-service: line %d: cannot read message %s\n", s.line, s.arg.c_str());
            return false;
        }
        return link.Send(text);
    }
    if (s.verb == "fips-notice")
        return link.SendClearNotice(FipsStatusNotice(s.arg.empty() ? "Successful" : s.arg));
    if (s.verb == "portal-prompt")
        return link.Send(CredentialPrompt(s.arg, false));
    if (s.verb == "status") {
        std::string state, user;
        std::istringstream words(s.arg);
        // Only the first two words count: "connected ann" gives the state and the user. The user
        // may be left out, and is not used for disconnected.
        words >> state >> user;
        if (state != "connected" && state != "disconnected") {
            fprintf(stderr, "qor-service: line %d: status needs connected or disconnected\n", s.line);
            return false;
        }
        return link.Send(state == "connected" ? StatusConnected(user, SignInLook())
                                              : StatusDisconnected(SignInLook()));
    }
    if (s.verb == "signin") {
        std::string user = s.arg;
        const std::string quiet = " no-notice";
        // The suffix carries its leading space: "ann no-notice" signs in "ann" without the notice,
        // while "no-notice" alone is 9 characters against 10 and stays a user name. The size test
        // comes first because the subtraction in compare would wrap on a shorter text.
        const bool notice = !(user.size() >= quiet.size() &&
                              user.compare(user.size() - quiet.size(), quiet.size(), quiet) == 0);
        if (!notice)
            user.resize(user.size() - quiet.size());
        return PlaySignIn(link, user, SignInLook(), notice);
    }
    if (s.verb == "change-prompt")
        return link.Send(ChangePasswordPrompt(s.arg));
    if (s.verb == "change-result")
        return link.Send(ChangePasswordResult(s.arg.empty() ? "successful" : s.arg));
    if (s.verb == "sleep") {
        link.Sleep(atoi(s.arg.c_str()));
        return true;
    }
    // The fault steps send nothing themselves. They arm the link for what is sent later, so they
    // belong before the send they should shape; drop acts at once.
    if (s.verb == "split")
        link.Arm(Fault::kSplit, atoi(s.arg.c_str()));
    else if (s.verb == "split-length")
        link.Arm(Fault::kSplitLength);
    else if (s.verb == "pair")
        link.Arm(Fault::kPair);
    else if (s.verb == "short-length")
        link.Arm(Fault::kShortLength);
    else if (s.verb == "bad-length")
        link.Arm(Fault::kBadLength, 0, s.arg);
    else if (s.verb == "garbage-payload")
        link.Arm(Fault::kGarbagePayload);
    else if (s.verb == "drop")
        link.Drop();
    return true;
}

// Answers every status request from here on with one fixed message.
int AnswerStatus(CServiceLink &link, const std::string &message) {
    int status = 0;
    while (!StopRequested()) {
        std::string req;
        // With no request waiting, the link is pumped before the next look.
        if (!link.NextRequest(req)) {
            link.Pump(200);
            continue;
        }
        // Requests of other types are taken off the queue and get no reply. A failed send sets the
        // status to 3 for good, but the loop goes on to later requests.
        if (MessageValue(req, "type") == "status" && !link.Send(message)) {
            fprintf(stderr, "qor-service: could not answer a status request\n");
            status = 3;
        }
    }
    return status;
}

}  // namespace

// Returns 2 when the script or the flow options cannot be read, 3 when a step fails, and otherwise
// 0 or the result of the step that took over.
int RunScript(CServiceLink &link, const char *path) {
    std::vector<Step> steps;
    if (!Load(path, steps))
        return 2;
    std::string folder = Folder(path);
    int status = 0;
    for (const Step &s : steps) {
        if (StopRequested())
            break;
        // The steps that take over are tested before Play because they return from here, and each
        // logs its own line.
        if (s.verb == "flow") {
            fprintf(stderr, "qor-service: step %d: flow\n", s.line);  // options may hold passwords
            FlowOptions options;
            if (!ParseFlowOptions(s.arg, options))
                return 2;
            link.SkipWaited();
            return RunDefaultFlow(link, options);
        }
        if (s.verb == "soak") {
            // The line may carry a cookie: not logged.
            fprintf(stderr, "qor-service: step %d: soak\n", s.line);
            link.SkipWaited();
            return RunSoak(link, s.arg);
        }
        if (s.verb == "gui-soak") {
            fprintf(stderr, "qor-service: step %d: gui-soak\n", s.line);  // the line carries a passcode
            link.SkipWaited();
            return RunGuiSoak(link, s.arg);
        }
        if (s.verb == "answer-status") {
            fprintf(stderr, "qor-service: step %d: answer-status\n", s.line);
            std::string text;
            if (!ReadMessage(s.arg, folder, text)) {
                fprintf(stderr, "qor-service: line %d: cannot read message %s\n", s.line, s.arg.c_str());
                return 3;
            }
            link.SkipWaited();
            return AnswerStatus(link, text);
        }
        // The argument is logged in full here, so a step whose argument can hold a secret needs
        // its own branch above.
        fprintf(stderr, "qor-service: step %d: %s %s\n", s.line, s.verb.c_str(), s.arg.c_str());
        if (!Play(link, s, folder)) {
            fprintf(stderr, "qor-service: step %d (%s %s) failed; script ends here\n", s.line, s.verb.c_str(),
                    s.arg.c_str());
            status = 3;
            // Leaves the loop rather than the function: the link is still served below, and 3 is
            // returned after the stop.
            break;
        }
    }
    fprintf(stderr, "qor-service: script done\n");
    while (!StopRequested())
        link.Pump(200);
    return status;
}

}  // namespace service
