// Sandbox for the configuration tests: a mkdtemp folder with a per-user (log)
// folder and an installation folder, pointed to by g_qor_log_dir and
// g_qor_module_path, and helpers to seed the machine-wide settings file.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_test_sandbox.h"

class ConfigSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.ok());
        root_ = sandbox_.dir();
        user_ = sandbox_.mkdir("home");
        sys_ = sandbox_.mkdir("install");
        ASSERT_FALSE(user_.empty());
        ASSERT_FALSE(sys_.empty());
        qortest::SetLogDir(user_);
        qortest::SetModulePath(sys_);
        ASSERT_TRUE(qor_set_current_portal(""));
    }
    // Empties the sandbox (kept until the fixture goes), so a test may run
    // TearDown and SetUp again for a fresh start.
    void TearDown() override {
        EXPECT_TRUE(qortest::RemoveTree(sandbox_.dir()));
        EXPECT_EQ(::mkdir(sandbox_.dir().c_str(), 0700), 0);
    }

    // Writes values into a section of the machine-wide file (made through a
    // per-user key in a scratch folder, then moved into the installation folder).
    void SeedSystem(const char *section, const std::map<std::string, std::string> &values) {
        std::string scratch = sandbox_.path("scratch");
        mkdir(scratch.c_str(), 0700);
        std::string sysFile = sys_ + "/qorvqs.xml";
        std::string scratchFile = scratch + "/qorvqa.xml";
        if (access(sysFile.c_str(), F_OK) == 0) {
            ASSERT_EQ(rename(sysFile.c_str(), scratchFile.c_str()), 0);
        }
        qortest::SetLogDir(scratch);
        {
            CQorRegKey key(kQorRegCompany, kQorRegProduct, section, false);
            for (const auto &kv : values)
                ASSERT_EQ(key.SetValueString(kv.first.c_str(), kv.second.c_str()), 0);
        }
        qortest::SetLogDir(user_);
        ASSERT_EQ(rename(scratchFile.c_str(), sysFile.c_str()), 0);
    }

    static std::string ReadUser(const char *section, const char *name) {
        char buf[4096];
        CQorRegKey key(kQorRegCompany, kQorRegProduct, section, false);
        if (key.GetValue(name, buf, sizeof(buf)) != 0)
            return "<missing>";
        return buf;
    }
    static void WriteUser(const char *section, const char *name, const char *value) {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, section, false);
        ASSERT_EQ(key.SetValueString(name, value), 0);
    }
    static std::string ReadFile(const std::string &path) { return qortest::ReadFile(path); }
    static mode_t FileMode(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    std::string UserFile() const { return user_ + "/qorvqa.xml"; }

    qortest::Sandbox sandbox_{"qor_cfg"};
    std::string root_, user_, sys_;
};
