// Request intake: parsing one request text, the source check with its reject
// reply, and reading request fields. The text of a request may carry
// credentials, so it is never logged in clear: a text that does not parse is
// logged by its length only, and the parsed document lives on the parser's
// allocator, which wipes every block it frees. The kernel-level checks of the
// sending process belong to the interface socket and the queue reader; here
// only the `uid` element is compared, and a request they found to come from
// another user's process is refused as a wrong uid is.
#include "QorVqIParser.h"

#include <cstdio>
#include <cstring>

#include <sys/types.h>
#include <unistd.h>

#include "ObjDB.h"
#include "QorClientLinux.h"
#include "QorFunctionString.h"
#include "QorUserName.h"
#include "qor_debug.h"

// Any source (interface thread, queue reader, browser watcher). Takes the parser
// lock for the whole run; the caller must not hold the client mutex.
void CQorParser::handleUIData(const char *text) {
    if (!text || !*text) {
        QOR_DEBUG("CQorParser::handleUIData - data is empty.\n");
        return;
    }
    Lock();
    {
        ObjDB doc(m_pAllocator, nullptr);
        if (!doc.SetDoc(text)) {
            char shown[48];
            snprintf(shown, sizeof(shown), "[%zu bytes not shown]", strlen(text));
            QOR_ERROR("Failed to SetDoc. Message: %s\n", shown);
        } else if (CheckUIDataSource(&doc)) {
            const char *typeText = doc.GetValue("type");
            if (typeText) {
                const CString type(typeText);
                if (CQorVqIParser *self = dynamic_cast<CQorVqIParser *>(this))
                    self->NoteRequest(type);
                if (!DispatchRequest(&doc, type))
                    handleUIDataEx(&doc, type);
            }
        }
    }
    Unlock();
}

void CQorParser::handleUIDataOfOtherUser(const char *text) {
    Lock();
    const bool was = m_bOtherUserRequest;
    m_bOtherUserRequest = true;
    handleUIData(text);
    m_bOtherUserRequest = was;
    Unlock();
}

CString CQorVqIParser::getRequestField(ObjDB *request, const char *name) {
    if (!request || !name)
        return CString();
    const char *value = request->GetValue(name);
    return CString(value ? value : "");
}

bool CQorVqIParser::CheckUIDataSource(ObjDB *request) {
    if (!request)
        return false;
    char own[24];
    snprintf(own, sizeof(own), "%d", static_cast<int>(getuid()));
    const char *uid = request->GetValue("uid");
    if (!IsOtherUserRequest() && uid && CString(uid).CompareNoCase(own) == 0)
        return true;

    CQorClientLinux *client = GetLinuxClient();
    if (client && client->IsGuiConnected()) {
        QOR_DEBUG("handleUIData - uid did not match vqi's uid. return.\n");
        return false;
    }
    RejectRequest(request);
    return false;
}

// Tells a command-line user of another account which account the agent serves.
void CQorVqIParser::RejectRequest(ObjDB *request) {
    QOR_DEBUG("handleUIData - uid did not match vqi's uid, respondig reject message.\n");
    const CString type = getRequestField(request, "type");
    CString message("Corvane is running for user ");
    CString name;
    if (!qor_agent_user_name(name))
        name = "unknown";
    message += name;
    message += ".\n";
    message += "Please logout and and login back as the intended user to use the agent.";

    CQorFunctionString reply;
    reply.SetRootElement("response");
    if (!reply.AddElement("type", type.GetString()) || !reply.AddElement("reject", message.GetString()))
        return;
    CQorClient *client = GetClient();
    if (!client)
        return;
    const CString text(reply.GetString());
    client->RelayToUI(type, text);
    QOR_DEBUG("Reject response sent to VqI [%s]\n", text.GetString());
}
