// Shared set-up of the agent's fuzz targets.
//
// FuzzHome: one private mkdtemp folder per process holding HOME, the per-user
// (log) folder, the installation folder and an empty folder that becomes PATH,
// so nothing the agent might start can be found. Logging runs at the Debug
// level with output suppressed, so the code that only runs for log lines (the
// masked copies) is exercised without writing anything; set QOR_FUZZ_LOG=1 to
// see the lines while reproducing a finding.
//
// FuzzClient: a real client wired as the unit tests wire it: configuration,
// statistics and command objects, a parser of the caller's choice, and no
// thread, service link, GUI connection or command-line queue.
//
// FuzzInput: reads a libFuzzer input as a sequence of small fields.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CTranslate.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorManualGateways.h"
#include "QorStringUtils.h"
#include "QorVqIParser.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace qorfuzz {

class FuzzHome {
public:
    FuzzHome() {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/qor_fuzz_XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            abort();
        root_ = tmpl;
        home_ = Make("home");
        install_ = Make("install");
        bin_ = Make("bin");
        setenv("HOME", home_.c_str(), 1);
        setenv("PATH", bin_.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("HTTPS_PROXY");
        unsetenv("https_proxy");
        strlcpy(g_qor_log_dir, home_.c_str(), sizeof(g_qor_log_dir));
        const std::string module = install_ + "/";
        strlcpy(g_qor_module_path, module.c_str(), sizeof(g_qor_module_path));
        g_qor_log_level.store(QOR_LOG_DEBUG);
        const char *show = getenv("QOR_FUZZ_LOG");
        g_qor_log_quiet.store(show != nullptr && show[0] == '1' ? 0 : 1);
    }
    ~FuzzHome() {
        auto remove_one = [](const char *p, const struct stat *, int, struct FTW *) -> int {
            return remove(p);
        };
        (void)nftw(root_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    }
    FuzzHome(const FuzzHome &) = delete;
    FuzzHome &operator=(const FuzzHome &) = delete;

    const std::string &root() const { return root_; }
    const std::string &home() const { return home_; }
    const std::string &install() const { return install_; }

private:
    std::string Make(const char *name) {
        const std::string p = root_ + "/" + name;
        if (mkdir(p.c_str(), 0700) != 0)
            abort();
        return p;
    }
    std::string root_, home_, install_, bin_;
};

class FuzzClient : public CQorClientLinux {
public:
    // Takes ownership of parser; the command object has the client and the
    // configuration manager but no sender thread, so requests stay queued.
    void Wire(CQorVqIParser *parser) {
        m_pConfigMgr = new CQorConfigMgrLinux();
        if (!m_pConfigMgr->init())
            abort();
        m_pStatsMgr = new CQorBaseStatsMgr();
        if (!m_pStatsMgr->init())
            abort();
        m_pCommand = new CQorCommandLinux();
        m_pCommand->SetClient(this);
        m_pCommand->SetConfigMgr(m_pConfigMgr);
        m_pParser = parser;
        parser->initInstance();
    }
    void SetVqiSocket(CQorVqISocket *socket) { m_pVqiSocket.store(socket); }
    // The requests the handlers queued; the sender would have taken them.
    void DropQueuedRequests() {
        if (m_pCommand != nullptr)
            m_pCommand->clearCommandQueue();
    }
};

// Fields of one input, taken from the front; past the end everything reads 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Short() {
        const uint16_t hi = Byte();
        return static_cast<uint16_t>(hi << 8 | Byte());
    }
    // Up to n bytes (fewer at the end).
    std::string Bytes(size_t n) {
        if (n > left())
            n = left();
        std::string out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// seed repeated to exactly size bytes ("x" when seed is empty).
inline std::string Repeat(const std::string &seed, size_t size) {
    const std::string unit = seed.empty() ? std::string("x") : seed;
    std::string out(size, '\0');
    for (size_t at = 0; at < size; at += unit.size())
        memcpy(&out[at], unit.data(), std::min(unit.size(), size - at));
    return out;
}

// A 16-byte frame length field: the decimal digits, padded with NULs.
inline std::string LengthField(size_t length) {
    std::string field(16, '\0');
    const std::string digits = std::to_string(length);
    memcpy(&field[0], digits.data(), digits.size() < 16 ? digits.size() : 16);
    return field;
}

// plain enciphered with the link cipher into out; false when that failed.
inline bool Encipher(CTranslate &cipher, const std::string &plain, std::string &out) {
    std::vector<unsigned char> buf(plain.size() + 64);
    int len = 0;
    if (cipher.enc(plain.data(), static_cast<int>(plain.size()), buf.data(), static_cast<int>(buf.size()),
                   &len) != 0)
        return false;
    out.assign(reinterpret_cast<char *>(buf.data()), static_cast<size_t>(len));
    return true;
}

}  // namespace qorfuzz
