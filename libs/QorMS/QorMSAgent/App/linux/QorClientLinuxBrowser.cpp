// Default-browser sign-in relay of the Linux client: the response file, its
// inotify watch and the watcher thread, and the decoding of one response into
// a "saml-pre-login" request. The response is outside input: only its known
// result elements are taken (the SAML result is parsed as XML) and the request
// is rebuilt from them with every value escaped once. The sign-in secrets go to
// the GUI only, never to the command-line queue.
#include "QorClientLinux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "ObjDB.h"
#include "QorConfigMgrLinux.h"
#include "QorDefaultBrowserLinux.h"
#include "QorFunctionString.h"
#include "QorVqIParser.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

const char kRespDir[] = "defaultbrowser";
const char kRespName[] = "resp.html";
// The text a response must open with in decodeHtmlresp; what follows it is the encoded payload.
const char kPrefix[] = "corvanecallback:";
// Searched for in the decoded page as plain text, before any XML parsing, to decide whether the
// duplicate check applies.
const char kSamlSuccess[] = "<saml-auth-status>1</saml-auth-status>";
// The result elements a SAML response may carry, in request order.
const char *const kSamlElements[] = {"saml-auth-status", "prelogin-cookie", "saml-username", "saml-slo"};

// "<name>" + escaped value + "</name>".
void AppendElement(CQorARString &out, const char *name, const char *value) {
    // A null value gives an empty element rather than none, so callers that want an element left
    // out must skip the call.
    CQorARString escaped(qor_request_escape(value ? value : ""));
    // The piece stops at "</" and the next join adds the name again with ">". For name "token" and
    // value "abc" the piece is "<token>abc</", and out then gains "<token>abc</token>".
    CQorARString piece(qor_request_join("<", name, ">", escaped, "</"));
    CQorARString next(qor_request_join(out, piece, name, ">"));
    out = next;
}

// Takes the known elements of a SAML result (a run of elements) and rebuilds
// them escaped. False when the result does not parse.
bool RebuildSamlResult(const CString &result, CQorARString &out) {
    // The result is a run of sibling elements, and XML needs one root, so a wrapper element is put
    // round it before parsing.
    CQorARString wrapped(qor_request_join("<saml-result>", result, "</saml-result>"));
    ObjDB doc;
    if (!doc.SetDoc(wrapped)) {
        // Only the length is logged, because the text can hold the sign-in cookie.
        QOR_ERROR("CQorClientLinux::decodeHtmlresp result does not parse (%d bytes).\n", result.GetLength());
        return false;
    }
    // Walking the fixed list, not the document, sets the output order and drops every element that
    // is not listed.
    for (const char *name : kSamlElements) {
        const char *value = doc.GetValue(name);
        // An element missing from the result is left out of the request instead of being sent
        // empty.
        if (value != nullptr)
            AppendElement(out, name, value);
    }
    return true;
}

}  // namespace

// The order matters: the file step sets the path and makes the file the watch needs, and the watch
// step sets the descriptor without which the watcher thread ends at once. The first failure stops
// the rest.
int CQorClientLinux::initDefaultBrowser() {
    if (initDefaultBrowserFile() != 0 || initDefaultBrowserFileNotify() != 0 ||
        initDefaultBrowserThread() != 0)
        return -1;
    // The launcher is made only while no GUI is connected, and an existing one is kept when this
    // runs again.
    if (!IsGuiConnected() && !m_pBrowser)
        m_pBrowser = new CQorDefaultBrowserLinux();
    return 0;
}

int CQorClientLinux::initDefaultBrowserFile() {
    QOR_DEBUG("CQorClientLinux::initDefaultBrowserFile enter \n");
    const char *home = getenv("HOME");
    CString dir;
    // This text serves the log lines and the stored path; the file itself is written through the
    // directory descriptor below.
    dir.Format("%s/Vq_HTML/%s", home ? home : "", kRespDir);
    int dirFd = qor_browser_open_dir(home, kRespDir);
    if (dirFd < 0) {
        QOR_ERROR("CQorClientLinux::initDefaultBrowserFile Failed to create directory %s\n", dir.GetString());
        return -1;
    }
    CString path;
    path.Format("%s/%s", dir.GetString(), kRespName);
    // No content is written; the point is that the file exists, since inotify cannot watch a
    // missing path.
    int rc = qor_browser_write_file(dirFd, kRespName, "", 0);
    close(dirFd);
    if (rc != 0) {
        QOR_ERROR("CQorClientLinux::initDefaultBrowserFile Failed to open file %s\n", path.GetString());
        return -1;
    }
    // Stored only once the file is in place, so a failed call leaves the former path standing.
    m_csBrowserRespPath = path;
    return 0;
}

int CQorClientLinux::initDefaultBrowserFileNotify() {
    QOR_DEBUG("CCQorClientLinux::initDefaultBrowserFileNotify enter \n");
    // A repeated set-up drops the former watch and descriptor first. If a later step then fails,
    // both members stay at -1, which the watcher takes as its signal to end.
    if (m_nInotifyFd >= 0) {
        if (m_nInotifyWatch >= 0)
            inotify_rm_watch(m_nInotifyFd, m_nInotifyWatch);
        close(m_nInotifyFd);
        m_nInotifyFd = -1;
        m_nInotifyWatch = -1;
    }
    // Non-blocking, so the watcher can poll and notice the stop flag.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        QOR_ERROR("CCQorClientLinux::initDefaultBrowserFileNotify inotify_init() failed %d \n", errno);
        return -1;
    }
    // IN_CLOSE_WRITE comes when a writer closes the file, not at each partial write. The watch
    // follows the file itself rather than its name, and IN_DONT_FOLLOW keeps a symbolic link from
    // being resolved.
    int wd = inotify_add_watch(fd, m_csBrowserRespPath, IN_CLOSE_WRITE | IN_DELETE_SELF | IN_DONT_FOLLOW);
    if (wd < 0) {
        QOR_ERROR("CCQorClientLinux::initDefaultBrowserFileNotify inotify_add_watch failed %d \n", errno);
        close(fd);
        return -1;
    }
    // The members are set only after both calls succeeded, so a valid descriptor comes with a
    // valid watch.
    m_nInotifyWatch = wd;
    m_nInotifyFd = fd;
    return 0;
}

int CQorClientLinux::initDefaultBrowserThread() {
    QOR_DEBUG("CCQorClientLinux::initDefaultBrowserThread enter \n");
    // One watcher only: a running one reads the new descriptor on its next turn.
    if (qor_thread_is_valid(qor_thread_load_slot(&m_browserWatchThread)))
        return 0;
    // The thread gets a bare pointer to this object, so the client must outlive the watcher.
    int rc = qor_thread_create(&m_browserWatchThread, &CQorClientLinux::defaultBrowserCallBack, this);
    if (rc != 0) {
        QOR_ERROR("CCQorClientLinux::initDefaultBrowserThread failed  %d \n", rc);
        return -1;
    }
    return 0;
}

// Runs on the default-browser watcher thread; waits holding no lock and takes
// the parser lock for the handling of one response.
void *CQorClientLinux::defaultBrowserCallBack(void *arg) {
    CQorClientLinux *client = static_cast<CQorClientLinux *>(arg);
    if (client == nullptr) {
        QOR_ERROR("CQorClientLinux::defaultBrowserCallBack data is null.\n");
        return nullptr;
    }
    QOR_DEBUG("CQorClientLinux::defaultBrowserCallBack fd %d wd %d \n", client->m_nInotifyFd,
              client->m_nInotifyWatch);
    // Aligned because events are read in place through a cast, and large enough for at least one
    // event with the longest file name; read fails when the next event does not fit.
    alignas(struct inotify_event) char events[256 + sizeof(struct inotify_event) + NAME_MAX + 1];
    while (!client->m_bBrowserWatchStop.load()) {
        int fd = client->m_nInotifyFd;
        if (fd < 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        // The one-second timeout limits how long a raised stop flag can go unnoticed. Timeouts and
        // poll errors both lead back to the flag check.
        if (poll(&p, 1, 1000) <= 0)
            continue;
        ssize_t n = read(fd, events, sizeof(events));
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN)
                continue;
            QOR_ERROR("CQorClientLinux::defaultBrowserCallBack read len less than 0  err %d len %d\n", errno,
                      static_cast<int>(n));
            // The pause keeps a lasting read error from turning into a busy loop that floods the
            // log.
            sleep(1);
            continue;
        }
        int count = 0;
        // Runs while a whole event header still fits in the bytes read. With 16-byte headers, no
        // names and n = 32, off takes the values 0 and 16 and the loop ends at 32.
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const struct inotify_event *ev = reinterpret_cast<const struct inotify_event *>(events + off);
            if (ev->mask & IN_CLOSE_WRITE) {
                // The lock is taken here because decodeHtmlresp uses the sign-in state and calls
                // into the parser, and neither it nor handleDefaultBrowserResp locks for itself.
                CQorVqIParser *parser = client->GetParser();
                if (parser)
                    parser->Lock();
                (void)client->handleDefaultBrowserResp();
                if (parser)
                    parser->Unlock();
                QOR_DEBUG("CQorClientLinux::defaultBrowserCallBack close write event\n");
                // One handling covers the whole batch, as the file is read afresh from its start;
                // the remaining events are dropped.
                break;
            }
            // IN_IGNORED reports that the watch is gone, through deletion or inotify_rm_watch. The
            // break leaves only the event loop, and the thread goes on polling.
            if (ev->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                QOR_ERROR("CQorClientLinux::defaultBrowserCallBack file is deleted\n");
                break;
            }
            // Counts the events of one batch that match neither case above; the eighth ends the
            // batch.
            if (++count >= 8) {
                QOR_ERROR("CQorClientLinux::defaultBrowserCallBack there might be a error loop \n");
                break;
            }
            off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
    // Emptying the slot lets a later initDefaultBrowserThread start a new watcher, so it has to be
    // the last use of the client here.
    qor_thread_clear_slot(&client->m_browserWatchThread);
    return nullptr;
}

int CQorClientLinux::handleDefaultBrowserResp() {
    QOR_DEBUG("CQorClientLinux::handleDefaultBrowserResp enter. \n");
    QorClientStatus state = GetCurrentStatus();
    QOR_DEBUG("CQorClientLinux::handleDefaultBrowserResp current state %d. \n", state);
    // Once connected, a late or repeated response must not start another sign-in, so the file is
    // not even opened.
    if (state == 3) {
        QOR_DEBUG("CQorClientLinux::handleDefaultBrowserResp return since connected state. \n");
        return -1;
    }
    if (m_csBrowserRespPath.IsEmpty()) {
        QOR_ERROR("CQorMSVqCmdDefaultBrowser::handleDefaultBrowserResp m_fileName is empty.\n");
        return -1;
    }
    // O_NOFOLLOW makes the open fail when the response name is a symbolic link.
    int fd = open(m_csBrowserRespPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        QOR_ERROR("CQorMSVqCmdDefaultBrowser::handleDefaultBrowserResp Failed to open file %s \n",
                  m_csBrowserRespPath.GetString());
        return -1;
    }
    // Zero-filled and 8 bytes longer than the read limit of 4096, so the text is terminated even
    // when the limit is reached. Content past the limit is not looked at.
    char buffer[4104] = {};
    size_t got = 0;
    // A single read may return less than asked for, so reading goes on until end of file, an error
    // or the limit.
    while (got < 4096) {
        ssize_t n = read(fd, buffer + got, 4096 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Saved before close, which may change errno.
    int err = errno;
    close(fd);
    // An empty file, as initDefaultBrowserFile asks for, is no response.
    if (got == 0) {
        QOR_ERROR("CQorMSVqCmdDefaultBrowser::handleDefaultBrowserResp fread return nread %d error %d \n", 0,
                  err);
        return -1;
    }
    // A NUL inside the text ends it, as for any C text.
    int rc = decodeHtmlresp(buffer);
    // The buffer held sign-in secrets; unlike memset, explicit_bzero is not optimised away.
    explicit_bzero(buffer, sizeof(buffer));
    return rc;
}

int CQorClientLinux::decodeHtmlresp(const char *resp) {
    if (m_pConfigMgr == nullptr) {
        QOR_ERROR("CQorClientLinux::decodeHtmlresp mpConfigMgr is NULL. \n");
        return -1;
    }
    CQorVqIParser *parser = GetParser();
    if (parser == nullptr) {
        QOR_ERROR("CQorClientLinux::decodeHtmlresp mpParser is NULL. \n");
        return -1;
    }
    if (resp == nullptr)
        return -1;
    // Taken over the raw response, prefix included, so that two deliveries of the same text
    // compare equal.
    uint32_t hash = qor_browser_resp_hash(resp);
    QOR_DEBUG("CQorClientLinux::decodeHtmlresp respHash is  %d . \n", static_cast<int>(hash));
    if (strncmp(resp, kPrefix, sizeof(kPrefix) - 1) != 0) {
        QOR_ERROR("CQorClientLinux::decodeHtmlresp resp content is not right. \n");
        return -1;
    }
    const char *rest = resp + sizeof(kPrefix) - 1;
    QorSamlState &saml = m_samlState;
    CQorARString data;
    // The sign-in kind selects the decoding: CAS sends a percent-encoded query, SAML a Base64 page
    // with the result inside an HTML comment.
    if (saml.bCas) {
        // Passing false keeps "+" as it is, so a plus sign in a token survives.
        char *decoded = url_decode(rest, false);
        if (decoded == nullptr)
            QOR_DEBUG("CQorClientLinux::decodeHtmlresp url decoded str is null\n");
        // Falls back to the undecoded text when no decoded copy could be made.
        CQorARString query(decoded ? decoded : rest);
        if (decoded) {
            explicit_bzero(decoded, strlen(decoded));
            free(decoded);
        }
        // A repeated success would send the same token again.
        if (extractBetween("cas-as=", "&un", query) == "1" || extractBetween("cas-as=", "", query) == "1") {
            if (hash == saml.nRespHash) {
                QOR_ERROR(
                    "CQorClientLinux::decodeHtmlresp for default browser response hash is duplicate, "
                    "return. \n");
                return -1;
            }
            // Recorded for a success only, so a failure that arrives twice is handled both times.
            saml.nRespHash = hash;
        }
        CQorARString cas(buildCasAttributes(query));
        data = cas;
    } else {
        CQorARString page;
        int rc = m_pConfigMgr->DecodeBase64String(rest, page);
        if (rc < 0) {
            QOR_ERROR("CQorClientLinux::decodeHtmlresp DecodeBase64String failed ret %d . \n", rc);
            return -1;
        }
        if (page.Find(kSamlSuccess) >= 0) {
            if (hash == saml.nRespHash) {
                QOR_ERROR(
                    "CQorClientLinux::decodeHtmlresp for default browser response hash is duplicate, "
                    "return. \n");
                return -1;
            }
            saml.nRespHash = hash;
        }
        int begin = page.Find("<!-- ");
        int end = page.Find(" -->");
        if (begin < 0 || end < 0) {
            QOR_ERROR("CQorClientLinux::decodeHtmlresp could not find %s \n", begin < 0 ? "<!-- " : " -->");
            return -1;
        }
        // Keeps the length below from going negative. In "<!-- -->" the markers share a blank:
        // begin is 0 and end is 4, less than 5, so it is refused.
        if (end < begin + 5) {
            QOR_ERROR("CQorClientLinux::decodeHtmlresp comment markers out of order. \n");
            return -1;
        }
        // The opening marker is 5 characters long: with begin 10 and end 40 the result is the 25
        // characters from position 15.
        CQorARString result(page.Mid(begin + 5, end - begin - 5));
        if (!RebuildSamlResult(result, data))
            return -1;
    }

    char uid[16];
    snprintf(uid, sizeof(uid), "%d", static_cast<int>(getuid()));
    // The values in data were escaped when their elements were built, so data is joined as it is;
    // escaping here would spoil its tags.
    CQorARString request(
        qor_request_join("<request><uid>", uid, "</uid><type>saml-pre-login</type>", data, "</request>"));
    // The level is tested first so that the masked copy is made only when the line can be logged.
    if (g_qor_log_level.load() >= QOR_LOG_DEBUG) {
        CQorARString masked(qor_mask_secrets(request));
        QOR_DEBUG("CQorClientLinux::decodeHtmlresp cmd msg  %s \n", masked.GetString());
    }
    if (m_pCommand != nullptr) {
        ObjDB doc;
        // A request that does not parse is logged but does not stop the relay to the GUI below.
        if (doc.SetDoc(request))
            parser->handleVqiSamlPrelogin(&doc);
        else
            QOR_ERROR("CQorClientLinux::decodeHtmlresp request does not parse (%d bytes).\n",
                      request.GetLength());
    }
    if (IsGuiConnected()) {
        // The GUI gets the same elements as the parser, under the type "saml-response".
        CQorARString message(
            qor_request_join("<request><uid>", uid, "</uid><type>saml-response</type>", data, "</request>"));
        RelayToUI(CString("saml-response"), message);
    } else {
        QOR_INFO("CQorClientLinux::decodeHtmlresp no GUI: the sign-in result is not relayed.\n");
    }
    return 0;
}

// Also updates the CAS state, so the parser lock must be held. "cas-as=1&un=bob&token=abc" gives
// status "1", user "bob" and token "abc"; "retry=2&cas-as=0" gives retry "2" and status "0".
CString CQorClientLinux::buildCasAttributes(const char *query) {
    CQorARString status(extractBetween("cas-as=", "&un", query));
    // Without a user name after it the status runs to the end of the text, so the search is
    // repeated with no end key.
    if (status.IsEmpty())
        status = CQorARString(extractBetween("cas-as=", "", query));
    CQorARString out;
    if (status == "1") {
        m_samlState.nCasStatus = 1;
        CQorARString token(extractBetween("token=", "", query));
        // An empty token leaves the stored one untouched, though the request still carries an
        // empty token element.
        if (!token.IsEmpty())
            m_samlState.csCasToken = token;
        CQorARString user(extractBetween("un=", "&token", query));
        AppendElement(out, "cas-auth-status", status);
        AppendElement(out, "cas-username", user);
        AppendElement(out, "token", token);
        return out;
    }
    // Reached for any status other than "1"; the stored CAS status and token stay as they were.
    CQorARString retry(extractBetween("retry=", "&cas-as", query));
    if (!retry.IsEmpty())
        AppendElement(out, "retry", retry);
    AppendElement(out, "cas-auth-status", status);
    return out;
}

// Uses the first occurrence of the key. A missing key, a missing end key and an empty value all
// give the empty text, so callers cannot tell them apart.
CString CQorClientLinux::extractBetween(const char *key, const char *end, const char *text) {
    if (key == nullptr || text == nullptr)
        return CString();
    const char *start = strstr(text, key);
    if (start == nullptr)
        return CString();
    start += strlen(key);
    // With no end key the value is the whole remainder, including any further parameters.
    if (end == nullptr || *end == '\0')
        return CString(start);
    const char *first = strstr(text, end);
    // The end key must occur somewhere after the start of the text and not
    // before the start key; the value then runs to the first end key after it.
    if (first == nullptr || first == text || first < start - strlen(key))
        return CString();
    // Searched again from the value's start, because the first match may overlap the key itself.
    const char *stop = strstr(start, end);
    if (stop == nullptr)
        return CString();
    return CString(start, static_cast<int>(stop - start));
}

int CQorClientLinux::hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 lowers a letter's case, and 'a' is 97, so 'A' and 'a' both give 10 and 'F'
    // gives 15. The caller must pass a hex digit.
    return (c | 0x20) - 87;
}

char *CQorClientLinux::url_decode(const char *text, bool plusAsBlank) {
    if (text == nullptr) {
        QOR_DEBUG("url_decode str is null.\n");
        return nullptr;
    }
    size_t len = strlen(text);
    // Decoding never lengthens the text, so the input length plus the terminator is enough.
    char *out = static_cast<char *>(malloc(len + 1));
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c == '%') {
            // A "%" that ends the text is dropped; one followed by a single character yields that
            // character, so "a%4" becomes "a4".
            if (i + 1 >= len)
                break;
            if (i + 2 >= len) {
                out[o++] = text[i + 1];
                break;
            }
            // For "%3D" this is 3 * 16 + 13 = 61, the "=" sign. The extra step of 2 and the loop's
            // own increment pass all three characters.
            out[o++] = static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusAsBlank) {
            out[o++] = ' ';
        } else {
            out[o++] = c;
        }
    }
    out[o] = '\0';
    return out;
}
