// Shared set-up of the GUI's fuzz targets.
//
// InitGui (run by the LLVMFuzzerInitialize defined here): the offscreen platform, HOME in the
// private folder of fuzz_support.h, one QApplication for the whole run, the
// compiled resources, and the quit flag set so that a send on the socket that
// never connects fails at once instead of retrying. Logging runs at the Dump
// level, so every masked log copy is made.
//
// LogCapture: everything the library's log facility and Qt's message handler
// write while it lives goes to a memory stream instead of standard error
// (sanitizer reports still reach file descriptor 2); with QOR_FUZZ_LOG set the
// captured text is echoed to standard error as well.
//
// CheckSecretNotLogged: when the input holds the marker kSecret only inside
// secret elements (the library's list of them), the captured log must not hold
// it at all; CheckLogHasNoSecret checks that without looking at the input.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "QorVqUIGlobals.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "fuzz_support.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace fuzz {

constexpr const char *kSecret = "FUZZSECRET";

class LogCapture;
inline LogCapture *&CurrentCapture() {
    static LogCapture *current = nullptr;
    return current;
}

class LogCapture {
public:
    LogCapture() {
        fflush(stderr);
        saved_ = stderr;
        FILE *mem = open_memstream(&buf_, &len_);
        if (!mem)
            abort();
        stderr = mem;
        CurrentCapture() = this;
        g_qor_log_quiet.store(0);
    }
    ~LogCapture() { finish(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Stops capturing (once) and returns everything captured.
    const std::string &finish() {
        if (saved_) {
            g_qor_log_quiet.store(1);
            fclose(stderr);
            stderr = saved_;
            saved_ = nullptr;
            CurrentCapture() = nullptr;
            text_.assign(buf_ ? buf_ : "", len_);
            free(buf_);
            buf_ = nullptr;
            if (getenv("QOR_FUZZ_LOG"))
                fwrite(text_.data(), 1, text_.size(), stderr);
        }
        return text_;
    }
    void append(const QByteArray &line) {
        text_qt_.append(line.constData(), static_cast<size_t>(line.size()));
        text_qt_.push_back('\n');
    }
    const std::string &qtText() const { return text_qt_; }

private:
    FILE *saved_ = nullptr;
    char *buf_ = nullptr;
    size_t len_ = 0;
    std::string text_;
    std::string text_qt_;
};

inline void QtMessages(QtMsgType, const QMessageLogContext &, const QString &msg) {
    if (LogCapture *c = CurrentCapture())
        c->append(msg.toUtf8());
    else if (getenv("QOR_FUZZ_LOG"))
        fprintf(stderr, "%s\n", msg.toUtf8().constData());
}

// Called once, from LLVMFuzzerInitialize below.
inline void InitGui(int *argc, char ***argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string home = Folder() + "/home";
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    UsePrivateFolders(nullptr, nullptr);
    QuietLog();
    g_qor_log_quiet.store(1);
    qInstallMessageHandler(QtMessages);
    static QApplication *app = new QApplication(*argc, *argv);
    (void)app;
    qorInitResources();
    qorSetQuitRequested(true);
    QorVqUISocket::setRetryPauseMsForTest(0);
}

// The input with the contents of its secret elements removed, read from the
// left as a parser would: at the first exact "<tag>" of a secret element its
// contents go up to the matching closing tag (nested "<tag>"s count; to the
// end when there is none), and the reading goes on at that closing tag; other
// secret tags inside the contents are contents.
inline std::string OutsideSecretElements(const std::string &text) {
    // The next "<tag>" of each secret element at or after the reading point;
    // searched again only once the reading point has passed it.
    std::vector<size_t> next(g_qor_secret_tag_count);
    for (size_t i = 0; i < g_qor_secret_tag_count; ++i)
        next[i] = text.find(std::string("<") + g_qor_secret_tags[i] + ">");
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t first = std::string::npos, which = 0;
        for (size_t i = 0; i < g_qor_secret_tag_count; ++i) {
            if (next[i] != std::string::npos && next[i] < at)
                next[i] = text.find(std::string("<") + g_qor_secret_tags[i] + ">", at);
            if (next[i] < first) {
                first = next[i];
                which = i;
            }
        }
        if (first == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const std::string open = std::string("<") + g_qor_secret_tags[which] + ">";
        const std::string close = std::string("</") + g_qor_secret_tags[which];
        const size_t body = first + open.size();
        out.append(text, at, body - at);
        // The matching closing tag ("</tag", blanks, '>'): nested elements of
        // the same name count.
        size_t end = body, nextOpen = text.find(open, body), nextClose = text.find(close, body);
        for (int depth = 1; depth > 0; ++end) {
            // Each search starts where the last match of its own ended.
            if (nextOpen != std::string::npos && nextOpen < end)
                nextOpen = text.find(open, end);
            if (nextClose != std::string::npos && nextClose < end)
                nextClose = text.find(close, end);
            end = std::min(nextOpen, nextClose);
            if (end == std::string::npos)
                break;
            if (end == nextOpen) {
                ++depth;
                continue;
            }
            size_t q = end + close.size();
            while (q < text.size() && isspace(static_cast<unsigned char>(text[q])))
                ++q;
            if (q < text.size() && text[q] == '>')
                --depth;
        }
        if (end == std::string::npos)
            break;
        at = end - 1;
    }
    return out;
}

// True when the marker may reach a log legitimately: it (or a character
// reference that could spell part of it) is outside the secret elements, or
// the log copies' own masking leaves it in clear (damaged texts can be read in
// more than one way; the masking's reading is tested on its own). What is
// caught is a log line that bypasses the masking.
inline bool MarkerInClear(const std::string &input) {
    const auto holdsMarker = [](const char *text) {
        return text != nullptr && (strstr(text, "FUZZ") != nullptr || strstr(text, "SECRET") != nullptr ||
                                   strstr(text, "&#") != nullptr);
    };
    if (holdsMarker(OutsideSecretElements(input).c_str()))
        return true;
    return holdsMarker(qor_mask_secrets(input.c_str()).GetString());
}

inline void CheckLogHasNoSecret(LogCapture &log) {
    const std::string &text = log.finish();
    if (text.find(kSecret) != std::string::npos || log.qtText().find(kSecret) != std::string::npos) {
        fprintf(stderr, "a secret element's value reached the log in clear:\n%s%s\n", text.c_str(),
                log.qtText().c_str());
        abort();
    }
}

inline void CheckSecretNotLogged(const std::string &input, LogCapture &log) {
    if (input.find(kSecret) != std::string::npos && !MarkerInClear(input))
        CheckLogHasNoSecret(log);
}

// Start tags in a text: an upper bound of the elements any parse of it holds.
inline size_t StartTags(const std::string &text) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i + 1]);
        if (text[i] == '<' && (isalpha(c) || c == '_' || c == ':' || c >= 0x80))
            ++n;
    }
    return n;
}

// Items of a tree below item, item included.
inline int CountItems(const QTreeWidgetItem *item) {
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i)
        n += CountItems(item->child(i));
    return n;
}

inline int CountItems(const QTreeWidget *tree) {
    if (!tree)
        return 0;
    int n = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        n += CountItems(tree->topLevelItem(i));
    return n;
}

// Everything the status manager's getters report, as one text.
inline QString ModelState(const QorVqUIStatusMgr &m) {
    QStringList out;
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    out << QString::number(m.getState()) << b(m.isCmdInProgress()) << b(m.isOnDemand()) << b(m.isDisabled())
        << b(m.hasTunnel()) << b(m.isInternalNetwork()) << m.getLastUrl() << m.getPortalStatus()
        << m.getUsername() << b(m.isFedMandate()) << b(m.isWkrLog()) << QString::number(m.getFipsInitStatus())
        << b(m.isSignoutEnabled()) << b(m.canChangePortal()) << b(m.isDefaultBrowser())
        << b(m.getUseDefaultBrowser());
    const QorVqUIStatusConfig c = m.getConfig();
    out << b(c.preLogonThenOnDemand) << b(c.refreshConfig) << QString::number(c.refreshConfigInterval)
        << b(c.collectHipData) << b(c.enableDoNotDisplayWelcomePageAgain) << b(c.canChangePortal)
        << b(c.showAgentIcon) << c.passwordExpiryMessage << b(c.rediscoverNetwork) << b(c.resubmitHostInfo)
        << b(c.canContinueIfPortalCertInvalid) << b(c.showSystemTrayNotifications) << b(c.enableSignout)
        << QString::number(c.sslOnlySelection) << b(c.localSslEnabled) << b(c.disableAllowed)
        << b(c.defaultBrowser) << b(c.useDefaultBrowser) << b(c.fedMandate) << b(c.wkrLog);
    const GatewayMap gateways = m.getGatewayList();
    for (auto it = gateways.constBegin(); it != gateways.constEnd(); ++it) {
        const GatewayInfo &g = it.value();
        out << QStringLiteral("gw:") + it.key() << g.name << g.ip << g.passwdExpireDays << b(g.manual)
            << b(g.tunnel) << b(g.auth) << b(g.internal) << b(g.preferred) << QString::number(g.lifetime)
            << QString::number(g.loginTime);
    }
    out << QString::number(CountItems(m.getHipReportTree()));
    return out.join(QLatin1Char('|'));
}

// Aborts when handling a reply again changed the model.
inline void CheckSameState(const QString &once, const QString &twice, const char *what) {
    if (once == twice)
        return;
    fprintf(stderr, "%s handled twice changed the model:\n once:  %s\n twice: %s\n", what,
            once.toUtf8().constData(), twice.toUtf8().constData());
    abort();
}

}  // namespace fuzz

// Every GUI target is one translation unit including this header once.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::InitGui(argc, argv);
    return 0;
}
