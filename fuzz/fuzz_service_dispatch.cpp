// The service-message dispatch: CQorParser::handleServiceData through the
// real receivers on a real client, wired as the unit tests wire it (no
// service link, no GUI, no command-line queue, no sender thread).
//
// The input is up to eight messages separated by NUL bytes, as the service
// reader hands them over one after the other (a deciphered text ends at its
// first NUL). Each input gets a fresh client over an emptied HOME, so what one
// input stores cannot steer the next. Two operations are kept out because
// they start programs: the desktop proxy handler (it runs gsettings; the
// client here only counts its calls) and a "collect-debug-log" message (it
// starts the log-collection script on a thread of its own).
//
// Checked: every message text is overwritten with zeros when the parser
// returns, and the receivers' requests only queue (dropped after the input).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ftw.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorCommand.h"
#include "QorManualGateways.h"
#include "fuzz_agent_support.h"

namespace {

constexpr size_t kMaxMessages = 8;

class DispatchClient : public qorfuzz::FuzzClient {
public:
    void HandleProxyUpdate(ObjDB *message) override { proxyUpdates += message != nullptr ? 1 : 0; }
    int proxyUpdates = 0;
};

bool StartsLogCollection(const std::string &text) {
    ObjDB doc;
    if (!doc.SetDoc(text.c_str()))
        return false;
    const char *type = doc.GetValue("type");
    return type != nullptr && strcmp(type, "collect-debug-log") == 0;
}

// Removes everything below dir, keeping dir itself.
void EmptyFolder(const std::string &dir) {
    auto remove_one = [](const char *p, const struct stat *, int, struct FTW *ftw) -> int {
        return ftw->level == 0 ? 0 : remove(p);
    };
    (void)nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static qorfuzz::FuzzHome home;
    std::vector<std::string> messages;
    const char *at = reinterpret_cast<const char *>(data);
    const char *end = at + size;
    while (at < end && messages.size() < kMaxMessages) {
        const char *nul = static_cast<const char *>(memchr(at, '\0', size_t(end - at)));
        const char *stop = nul != nullptr ? nul : end;
        messages.emplace_back(at, size_t(stop - at));
        at = stop + 1;
    }
    for (const std::string &m : messages)
        if (StartsLogCollection(m))
            return -1;  // not added to the corpus

    EmptyFolder(home.home());
    if (!qor_set_current_portal(""))
        abort();
    qor_set_notifications_page_path("");
    CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
    auto *client = new DispatchClient();
    auto *parser = new CQorVqIParser(client);
    client->Wire(parser);
    if (parser->GetReceiver() == nullptr)
        abort();

    for (const std::string &m : messages) {
        std::vector<char> text(m.begin(), m.end());
        text.push_back('\0');
        parser->handleServiceData(text.data());
        for (char c : text)
            if (c != '\0') {
                fprintf(stderr, "a message text was not wiped after the dispatch\n");
                abort();
            }
    }

    client->DropQueuedRequests();
    CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
    delete client;  // and the parser with it
    return 0;
}
