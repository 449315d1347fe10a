// The default-browser response parser: the input is the text of the response
// file the sign-in page writes ("corvanecallback:" and a base64 SAML page, or
// a CAS query). It is read the way the watcher reads it (written to the real
// response file, then handleDefaultBrowserResp with the parser lock held) and
// then handed to decodeHtmlresp whole (beyond the file read's 4,096 bytes),
// with the GUI connected, so a success met twice takes the duplicate path.
// The sign-in result reaches the real parser, whose requests stay queued (no
// sender runs) and are dropped after each input. The text is taken as CAS
// when it holds "cas-as=" or "token="; one bit of its hash chooses whether the
// sign-in began at the portal or at a gateway. The helpers (url_decode in both
// modes, buildCasAttributes) also get the text directly. PATH is an empty
// folder, so no program could be started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "QorDefaultBrowserLinux.h"
#include "fuzz_agent_support.h"

namespace {

class BrowserClient : public qorfuzz::FuzzClient {
public:
    void RelayToUI(const CString &type, const CString &text) override {
        if (type == "saml-response")
            ++relayed;
        CQorClientLinux::RelayToUI(type, text);
    }
    int relayed = 0;  // sign-in results handed on
};

struct Setup {
    qorfuzz::FuzzHome home;
    BrowserClient *client = new BrowserClient();
    Setup() {
        client->Wire(new CQorVqIParser(client));
        if (client->initDefaultBrowserFile() != 0)
            abort();
    }
};

void WriteResponse(const char *path, const uint8_t *data, size_t size) {
    const int fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            abort();
        done += size_t(n);
    }
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;
    BrowserClient *client = setup.client;
    CQorVqIParser *parser = client->GetParser();
    const std::string text(reinterpret_cast<const char *>(data), size);  // holds its own NUL after the bytes

    QorSamlState &saml = client->GetSamlState();
    saml = QorSamlState();
    saml.bCas = text.find("cas-as=") != std::string::npos || text.find("token=") != std::string::npos;
    saml.bPreloginAtPortal = (qor_browser_resp_hash(text.c_str()) & 2) == 0;
    const bool cas = saml.bCas, atPortal = saml.bPreloginAtPortal;
    client->relayed = 0;

    WriteResponse(client->GetBrowserResponsePath(), data, size);
    client->SetGuiConnected(false);
    parser->Lock();
    const int fromFile = client->handleDefaultBrowserResp();
    parser->Unlock();
    if (fromFile == 0 && client->relayed != 0) {
        fprintf(stderr, "a sign-in result was relayed with no GUI connected\n");
        abort();
    }

    // The state the first response left, as the watcher would meet it next.
    saml.bCas = cas;
    saml.bPreloginAtPortal = atPortal;
    client->SetGuiConnected(true);
    parser->Lock();
    const int whole = client->decodeHtmlresp(text.c_str());
    parser->Unlock();
    if (whole == 0 && client->relayed != 1) {
        fprintf(stderr, "a sign-in result was relayed %d times to a connected GUI\n", client->relayed);
        abort();
    }
    client->SetGuiConnected(false);

    for (bool plus : {false, true}) {
        char *decoded = CQorClientLinux::url_decode(text.c_str(), plus);
        if (decoded == nullptr || strlen(decoded) > text.size())
            abort();
        free(decoded);
    }
    (void)client->buildCasAttributes(text.c_str());

    saml = QorSamlState();
    client->DropQueuedRequests();
    return 0;
}
