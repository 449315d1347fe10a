// Settings files: the input is the per-user "qorvqa.xml" and/or the machine-wide
// "qorvqs.xml", laid in a private folder; CQorRegKey and CAgentRegConf read them.
// Input layout:
//   byte 0 flags: 1 user file present, 2 machine-wide file present, 4 set a text
//          value, 8 set a binary value, 16 load settings-table rows, 32 the rows
//          may take the user's values
//   byte 1 section: 0 "Settings", 1 "QorMSAgent", 2 a per-portal section, 3 the
//          first section of the user file, 4 "QorSetup", else one from the list
//   bytes 2-3, 4-5 lengths (little-endian) of the user file and the machine-wide
//          file, which follow; then one byte choosing the value name, then the
//          value text (or bytes) to set
// Checked promises (abort on a break):
// - the machine-wide file is never changed, and no temporary file is left behind;
// - keys that set nothing leave a valid per-user file as it was, byte for byte;
// - a value set reads back from the rewritten file (the reader drops leading blanks
//   of a text; only those may go), binary values give their bytes back;
// - every other value of a valid file survives a rewrite (a file written anew
//   may lose only leading blanks of a text; a file kept reads as it did), and a
//   file the writer cannot print is left whole;
// - a damaged per-user file is replaced by one that reads as a settings file;
// - a per-user file that cannot be read whole (damaged, or a NUL byte inside) is
//   kept, byte for byte, as the one "qorvqa.xml.damaged-XXXXXX" when it is rewritten.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "AgentRegConf.h"
#include "ObjDB.h"
#include "QorRegKey.h"
#include "fuzz_support.h"
#include "qor_obj.h"

namespace {

std::string g_userDir, g_sysDir, g_userFile, g_sysFile;
std::vector<AgentRegConfItem> g_tableAtStart;

const char *const kNames[] = {"DebugLevel", "LatestCP",      "username",       "PreferredGateway",
                              "Portal",     "SavedPassword", "Configurations", "OverrideMethod"};
const char *const kEvents[] = {"pre-vpn-connect", "post-vpn-connect", "pre-vpn-disconnect",
                               "hip-remediation-script"};

bool ReadFile(const std::string &path, std::string *out) {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out->append(buf, static_cast<size_t>(n));
    close(fd);
    return true;
}

void WriteFile(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    close(fd);
}

std::vector<std::string> Entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// What a key reads from the file: section -> value name -> text, for the
// names a key can address. Empty when the file would be replaced.
using Values = std::map<std::string, std::map<std::string, std::string>>;

struct FileView {
    bool valid = false;      // read as a settings file (kept by a key)
    bool printable = false;  // and the writer can print it back
    Values values;
    std::string firstSection;
};

FileView View(const std::string &text) {
    FileView v;
    ObjDB doc;
    if (text.empty() || !ObjDB::IsCompatibleXml(text.c_str()) || !doc.SetDoc(text.c_str()))
        return v;
    Obj *root = doc.GetRootObj();
    if (!root || !root->GetName() || strcmp(root->GetName(), QOR_REG_PRODUCT) != 0)
        return v;
    v.valid = true;
    char *printed = nullptr;
    uint32_t size = 0;
    v.printable = doc.GetDoc(&printed, &size) != nullptr;
    if (printed)
        doc.FreeDoc(printed, size);
    qor_obj_iter *sections = qor_obj_iter_construct(root->GetNode());
    const char *key = nullptr;
    qor_obj *section = nullptr;
    int nsections = 0;
    while (sections && qor_obj_iter_next(sections, &key, &section) == 0 && nsections < 8) {
        if (!CQorRegKey::IsValidName(key) || v.values.count(key))
            continue;
        ++nsections;
        if (v.firstSection.empty())
            v.firstSection = key;
        auto &values = v.values[key];
        qor_obj_iter *it = qor_obj_iter_construct(section);
        const char *name = nullptr;
        qor_obj *value = nullptr;
        while (it && qor_obj_iter_next(it, &name, &value) == 0 && values.size() < 24) {
            if (CQorRegKey::IsValidName(name) && qor_obj_get_name(value))
                values[name] = qor_obj_get_name(value);
        }
        qor_obj_iter_destruct(it);
    }
    qor_obj_iter_destruct(sections);
    return v;
}

// Every read a key offers, on one name.
void ReadAll(CQorRegKey &key, const char *name) {
    char text[QOR_REG_BINARY_TEXT_SIZE];
    (void)key.GetValue(name, text, sizeof(text));
    char small[4];
    if (key.GetValue(name, small, sizeof(small)) == 0)
        FUZZ_CHECK(strlen(small) < sizeof(small));
    key.GetValueString(name, text, sizeof(text));
    (void)key.GetValueInt(name, -7);
    (void)key.GetValueBool(name);
    unsigned char bytes[QOR_REG_BINARY_TEXT_SIZE];
    uint32_t size = sizeof(bytes);
    if (key.GetValueBinary(name, bytes, &size))
        FUZZ_CHECK(size <= sizeof(bytes));
    else
        FUZZ_CHECK(size == 0);
    size = 16;
    if (key.GetValueBinary(name, bytes, &size))
        FUZZ_CHECK(size <= 16);
}

// The text as the reader gives it back: leading blanks dropped.
std::string AsRead(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && strchr(" \t\n\r\v\f", text[i]))
        ++i;
    return text.substr(i);
}

// Every value of before reads the same through a key (after a rewrite, as the
// reader gives the text back), but the one set.
void CheckValues(const Values &before, const std::string &section, const std::string &setName,
                 bool rewritten) {
    for (const auto &[sec, values] : before) {
        CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, sec.c_str(), false);
        for (const auto &[name, text] : values) {
            if ((sec == section && name == setName) || text.size() >= QOR_REG_BINARY_TEXT_SIZE * 2 - 1)
                continue;
            char got[QOR_REG_BINARY_TEXT_SIZE * 2];
            const bool present = key.GetValue(name.c_str(), got, sizeof(got)) == 0;
            const std::string want = rewritten ? AsRead(text) : text;
            const bool same = present ? got == want : rewritten && want.empty();
            if (!same)
                fprintf(stderr, "value %s of section %s changed\n", name.c_str(), sec.c_str());
            FUZZ_CHECK(same);
        }
    }
}

void LoadTable(const uint8_t *pick, size_t n, bool allowUser) {
    memcpy(g_agent_reg_conf_table, g_tableAtStart.data(), sizeof(AgentRegConfItem) * g_tableAtStart.size());
    CAgentRegConf conf(nullptr, allowUser);
    for (size_t i = 0; i < n && i < 3; ++i)
        (void)conf.LoadItem(&g_agent_reg_conf_table[pick[i] % g_agent_reg_conf_table_count]);
    (void)conf.LoadUserItem(&g_agent_reg_conf_table[n ? pick[0] % g_agent_reg_conf_table_count : 0]);
    char value[AGENT_REG_VALUE_SIZE];
    for (int i = 0; i < g_agent_reg_conf_table_count; i += 13)
        FUZZ_CHECK(conf.GetValue(g_agent_reg_conf_table[i].name, value) != nullptr);
    std::vector<char> install(8192);
    (void)conf.GetInstallPropertyText(install.data(), install.size());
    FUZZ_CHECK(strlen(install.data()) < install.size());
    (void)conf.ReadSetupValue("Portal");
    (void)getVpnEventParamFromList(&conf, kEvents[n ? pick[0] % 4 : 0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::QuietLog();
    fuzz::UsePrivateFolders(&g_userDir, &g_sysDir);
    g_userFile = g_userDir + "/" + QOR_REG_USER_FILE;
    g_sysFile = g_sysDir + "/" + QOR_REG_SYSTEM_FILE;
    g_tableAtStart.assign(g_agent_reg_conf_table, g_agent_reg_conf_table + g_agent_reg_conf_table_count);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6)
        return 0;
    const uint8_t flags = data[0], sectionPick = data[1];
    size_t userLen = data[2] | (size_t(data[3]) << 8), sysLen = data[4] | (size_t(data[5]) << 8);
    data += 6;
    size -= 6;
    userLen = userLen < size ? userLen : size;
    const std::string userText(reinterpret_cast<const char *>(data), userLen);
    data += userLen;
    size -= userLen;
    sysLen = sysLen < size ? sysLen : size;
    const std::string sysText(reinterpret_cast<const char *>(data), sysLen);
    data += sysLen;
    size -= sysLen;
    const uint8_t namePick = size ? data[0] : 0;
    const std::string rest(reinterpret_cast<const char *>(data) + (size ? 1 : 0), size ? size - 1 : 0);

    unlink(g_userFile.c_str());
    unlink(g_sysFile.c_str());
    if (flags & 1)
        WriteFile(g_userFile, userText);
    if (flags & 2)
        WriteFile(g_sysFile, sysText);

    const FileView before = View((flags & 1) ? userText : std::string());
    std::string section;
    switch (sectionPick % 8) {
        case 0:
            section = "Settings";
            break;
        case 1:
            section = "QorMSAgent";
            break;
        case 2:
            section = "Settings\\vpn.example.test";
            break;
        case 3:
            section = before.firstSection.empty() ? "Settings" : before.firstSection;
            break;
        case 4:
            section = "QorSetup";
            break;
        default: {
            auto it = before.values.begin();
            for (int i = sectionPick % 8 - 5; it != before.values.end() && i > 0; --i)
                ++it;
            section = it != before.values.end() ? it->first : std::string(rest.c_str()).substr(0, 40);
        }
    }

    // Reads: every name of the section and the usual ones, in both files.
    {
        CQorRegKey usr(QOR_REG_COMPANY, QOR_REG_PRODUCT, section.c_str(), false);
        CQorRegKey sys(QOR_REG_COMPANY, QOR_REG_PRODUCT, section.c_str(), true);
        auto found = before.values.find(section);
        if (found != before.values.end())
            for (const auto &kv : found->second)
                ReadAll(usr, kv.first.c_str());
        for (const char *name : kNames) {
            ReadAll(usr, name);
            ReadAll(sys, name);
        }
    }
    std::string now;
    if (before.valid) {
        FUZZ_CHECK(ReadFile(g_userFile, &now) && now == userText);
        CheckValues(before.values, section, std::string(), false);
    }

    // One write, then read back through a new key.
    std::string name = namePick < 128 || before.values.empty() ? kNames[namePick % 8] : std::string();
    if (name.empty()) {
        const auto &values = before.values.begin()->second;
        name = values.empty() ? kNames[0] : values.begin()->first;
    }
    const std::string value(rest.c_str());
    int rc = -1;
    if (flags & 12) {
        CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, section.c_str(), false);
        if (flags & 8)
            rc = key.SetValueBinary(name.c_str(), reinterpret_cast<const unsigned char *>(rest.data()),
                                    static_cast<int>(rest.size() > 1500 ? 1500 : rest.size()));
        else
            rc = key.SetValue(name.c_str(), value.c_str());
        if (!CQorRegKey::IsValidName(section.c_str()) || !CQorRegKey::IsValidName(name.c_str()))
            FUZZ_CHECK(rc == -1);
    }
    const bool rewritten = (flags & 12) && (!before.valid || before.printable);
    if (before.valid && !before.printable) {
        // The writer refused the document: the file stays whole.
        FUZZ_CHECK(ReadFile(g_userFile, &now) && now == userText);
    } else if (rc == 0 && rewritten) {
        FUZZ_CHECK(ReadFile(g_userFile, &now) && View(now).valid);
        CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, section.c_str(), false);
        if (flags & 8) {
            unsigned char bytes[QOR_REG_BINARY_TEXT_SIZE];
            uint32_t n = sizeof(bytes);
            const size_t want = rest.size() > 1500 ? 1500 : rest.size();
            FUZZ_CHECK(key.GetValueBinary(name.c_str(), bytes, &n) != nullptr);
            FUZZ_CHECK(n == want && memcmp(bytes, rest.data(), want) == 0);
        } else {
            std::vector<char> got(value.size() + 2);
            const int read = key.GetValue(name.c_str(), got.data(), got.size());
            const std::string expect = AsRead(value);
            FUZZ_CHECK(read == 0 ? got.data() == expect : expect.empty());
        }
    }
    // A key that finds its document the same as the file's (a value set to what
    // it held) keeps the file's bytes, and with them every text as it read:
    // only a file written anew may lose the leading blanks of a text.
    if (before.valid)
        CheckValues(before.values, section, name, ReadFile(g_userFile, &now) && now != userText);

    if (flags & 16)
        LoadTable(reinterpret_cast<const uint8_t *>(rest.data()), rest.size(), (flags & 32) != 0);

    // The machine-wide file is only read; nothing else is left in either folder
    // but the kept copy of a damaged per-user file.
    if (flags & 2)
        FUZZ_CHECK(ReadFile(g_sysFile, &now) && now == sysText);
    const bool damaged =
        (flags & 1) && !userText.empty() && (!before.valid || strlen(userText.c_str()) != userText.size());
    int kept = 0;
    for (const std::string &e : Entries(g_userDir)) {
        if (e == QOR_REG_USER_FILE)
            continue;
        FUZZ_CHECK(damaged && e.rfind(std::string(QOR_REG_USER_FILE) + ".damaged-", 0) == 0);
        FUZZ_CHECK(ReadFile(g_userDir + "/" + e, &now) && now == userText);
        FUZZ_CHECK(++kept == 1);
        unlink((g_userDir + "/" + e).c_str());
    }
    for (const std::string &e : Entries(g_sysDir))
        FUZZ_CHECK(e == QOR_REG_SYSTEM_FILE);
    return 0;
}
