// Every command object's reply reader: the same reply text given to
// HandleRespFromVqA of the connect, certificate, disable, disconnect, clear,
// set, show, resubmit, general, init, report/diagnostics and welcome-page
// objects (and to the general and welcome-page objects' own readers), each
// wired to one status model and to a socket that never connects, so every
// send a reply sets off fails at once.
//
// The input is the reply text. Promises: each object handling the reply a
// second time leaves the status model as the first time did, and no secret
// element's value reaches the log in clear.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QorVqUICmdCert.h"
#include "QorVqUICmdClear.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUICmdReportDiag.h"
#include "QorVqUICmdResubmitHip.h"
#include "QorVqUICmdSet.h"
#include "QorVqUICmdShow.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "fuzz_gui_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QorVqUISocket *socket = new QorVqUISocket();  // never connected; the quit flag stops retries
    const std::string input(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(input.data(), static_cast<int>(input.size()));

    fuzz::LogCapture log;
    {
        QorVqUIStatusMgr mgr;
        QorVqUICmdConnect connect;
        QorVqUICmdCert cert;
        QorVqUICmdDisable disable;
        QorVqUICmdDisconnect disconnect;
        QorVqUICmdClear clear;
        QorVqUICmdSet set;
        QorVqUICmdShow show;
        QorVqUICmdResubmitHip resubmit;
        QorVqUICmdGeneral general;
        QorVqUICmdInit init;
        QorVqUICmdReportDiag report;
        QorVqUICmdWelcomePage welcome;
        QorVqUICmdBase *const commands[] = {&connect, &cert,     &disable, &disconnect, &clear,  &set,
                                            &show,    &resubmit, &general, &init,       &report, &welcome};
        for (QorVqUICmdBase *cmd : commands)
            cmd->setSocketAndStatusMgr(socket, &mgr);

        const std::vector<std::pair<const char *, std::function<void()>>> readers = {
            {"connect", [&] { connect.HandleRespFromVqA(text); }},
            {"cert", [&] { cert.HandleRespFromVqA(text); }},
            {"disable", [&] { disable.HandleRespFromVqA(text); }},
            {"disconnect", [&] { disconnect.HandleRespFromVqA(text); }},
            {"clear", [&] { clear.HandleRespFromVqA(text); }},
            {"set", [&] { set.HandleRespFromVqA(text); }},
            {"show", [&] { show.HandleRespFromVqA(text); }},
            {"resubmit", [&] { resubmit.HandleRespFromVqA(text); }},
            {"general", [&] { general.HandleRespFromVqA(text); }},
            {"general (own reader)", [&] { general.HandleGeneralRespFromVqA(text); }},
            {"init", [&] { init.HandleRespFromVqA(text); }},
            {"report", [&] { report.HandleRespFromVqA(text); }},
            {"welcome", [&] { welcome.HandleRespFromVqA(text); }},
            {"welcome (own reader)", [&] { (void)welcome.HandleWelcomeRespFromVqA(text); }},
        };
        for (const auto &reader : readers) {
            reader.second();
            const QString once = fuzz::ModelState(mgr);
            reader.second();
            fuzz::CheckSameState(once, fuzz::ModelState(mgr), reader.first);
        }
    }
    fuzz::CheckSecretNotLogged(input, log);
    return 0;
}
