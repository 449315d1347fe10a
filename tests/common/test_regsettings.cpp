// The FIPS and certificate helpers read machine-wide settings from qorvqs.xml
// once the readers are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_fips.h"
#include "qor_linux.h"

// Points the module folder at a fresh temporary directory, so the value under test can come from
// the qorvqs.xml written there.
TEST(RegSettings, FipsInduceSettingIsReadFromTheMachineWideFile) {
    char tmpl[] = "/tmp/qor_regsettings_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    strlcpy(g_qor_module_path, (dir + "/").c_str(), sizeof(g_qor_module_path));
    std::ofstream(dir + "/qorvqs.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Corvane>\n\t<Settings>\n"
           "\t\t<induce_error_fips_test_sha1_vqa>yes</induce_error_fips_test_sha1_vqa>\n"
           "\t</Settings>\n</Corvane>\n";
    qor_reg_install_setting_readers();
    qor_fips_refresh_test_matrix(true);
    // Goes through the whole matrix, so a setting that reached a row other than fips_test_sha1
    // would fail as well.
    for (const qor_fips_test_entry &row : g_qor_fips_test_matrix)
        EXPECT_EQ(row.induce, strcmp(row.name, "fips_test_sha1") == 0 ? 1 : 0) << row.name;

    // The reader and the matrix are process-wide. Removing the reader and refreshing again keeps
    // the induced error out of tests that run later in this program.
    qor_fips_set_setting_reader(nullptr);
    qor_fips_refresh_test_matrix(true);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}
