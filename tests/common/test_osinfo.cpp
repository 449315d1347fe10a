/*
 * Checks how the OS record is filled and how the version text is copied out, both fed by global
 * buffers that the tests write directly. A test that changes a buffer empties it again at its end,
 * because others expect it empty.
 */
#include "qor_osinfo.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(OsInfo, RecordWithEmptyTexts) {
    qor_os_info info;
    info.reserved = 7;
    info.osType = 0;
    qor_os_info_init(&info);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.osType, 21u);
    EXPECT_STREQ(info.description.GetString(), "Linux ");
    qor_os_info_release(&info);
    EXPECT_TRUE(info.description.IsEmpty());
    EXPECT_EQ(qor_os_info_supported(), 1);
}

TEST(OsInfo, DescriptionTakesTheOsVersionText) {
    strcpy(g_qor_os_version_text, "Debian 12");
    qor_os_info info;
    qor_os_info_init(&info);
    EXPECT_STREQ(info.description.GetString(), "Linux Debian 12");
    // An unterminated text stays inside its array.
    memset(g_qor_os_version_text, 'x', sizeof(g_qor_os_version_text));
    qor_os_info_fill(&info);
    // "Linux " gives 6 characters and the array all but its last byte, which stays free for the
    // end of the text.
    EXPECT_EQ(info.description.GetLength(), static_cast<int>(6 + QOR_OS_VERSION_TEXT_SIZE - 1));
    g_qor_os_version_text[0] = '\0';
    qor_os_info_release(&info);
}

TEST(OsInfo, VersionTextIsCutToTheBuffer) {
    char out[128];
    memset(out, 'z', sizeof(out));
    EXPECT_EQ(qor_get_version_text(out, sizeof(out)), out);
    EXPECT_STREQ(out, "");

    strcpy(g_qor_version_text, "6.1.2-15");
    // Four bytes hold three characters and the NUL, so "6.1.2-15" comes out as "6.1".
    char small[4];
    qor_get_version_text(small, sizeof(small));
    EXPECT_STREQ(small, "6.1");
    qor_get_version_text(out, sizeof(out));
    EXPECT_STREQ(out, "6.1.2-15");
    EXPECT_EQ(qor_get_version_text(nullptr, 10), nullptr);
    EXPECT_EQ(qor_get_version_text(small, 0), small);
    g_qor_version_text[0] = '\0';
}

}  // namespace
