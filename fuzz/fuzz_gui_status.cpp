// The status model and the handler of the agent's unsolicited replies: any
// reply text, parsed with the library's ObjDB, given to
// QorVqUIStatusMgr::updateStatus and updateConfig and, as text, to
// QorVqUIStatusHandler::HandleRespFromVqA, with a settings window attached
// to the model so its tabs take every tab signal.
//
// The input is the reply text. Promises: each of the three handled twice in a
// row leaves the model as handling it once did, and no secret element's value
// reaches the log in clear.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ObjDB.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "fuzz_gui_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QorVqUISettings *settings = new QorVqUISettings();  // kept: one window for the whole run
    const std::string input(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(input.data(), static_cast<int>(input.size()));

    fuzz::LogCapture log;
    {
        QorVqUIStatusMgr mgr;
        settings->attachStatusMgr(&mgr);
        ObjDB doc;
        if (qorParseReply(doc, text, "fuzz_gui_status")) {
            mgr.updateStatus(doc);
            const QString once = fuzz::ModelState(mgr);
            mgr.updateStatus(doc);
            fuzz::CheckSameState(once, fuzz::ModelState(mgr), "updateStatus");

            mgr.updateConfig(doc);
            const QString config = fuzz::ModelState(mgr);
            mgr.updateConfig(doc);
            fuzz::CheckSameState(config, fuzz::ModelState(mgr), "updateConfig");
        }

        QorVqUIStatusMgr fresh;
        settings->attachStatusMgr(&fresh);
        QorVqUIStatusHandler handler;
        handler.setStatusMgr(&fresh);
        handler.HandleRespFromVqA(text);
        const QString once = fuzz::ModelState(fresh);
        handler.HandleRespFromVqA(text);
        fuzz::CheckSameState(once, fuzz::ModelState(fresh), "HandleRespFromVqA");
    }
    fuzz::CheckSecretNotLogged(input, log);
    return 0;
}
