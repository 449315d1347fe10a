// The GUI listener's accept-spell log on a clock of the test's own: a lone
// failure, a long spell without an accept that works, and failures that take
// turns with accepts that work, whose lines are bounded by time.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QorVqIAcceptLog.h"
#include "qor_debug.h"

namespace {

class AcceptSpellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_level = g_qor_log_level;
        g_qor_log_level = QOR_LOG_INFO;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        if (!m_taken)
            ::testing::internal::GetCapturedStderr();
        g_qor_log_level = m_level;
    }
    // The spell's lines written so far (once: the capture ends).
    std::vector<std::string> Lines() {
        m_taken = true;
        std::vector<std::string> out;
        std::istringstream in(::testing::internal::GetCapturedStderr());
        for (std::string line; std::getline(in, line);)
            if (line.find("QorVqISocket: accept ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Failures counted by the "more times" lines.
    static uint64_t Counted(const std::vector<std::string> &lines) {
        uint64_t n = 0;
        for (const std::string &line : lines) {
            const size_t at = line.find("accept failed ");
            if (at != std::string::npos && line.find(" more times in ") != std::string::npos)
                n += strtoull(line.c_str() + at + 14, nullptr, 10);
        }
        return n;
    }

    CQorAcceptSpell m_spell;
    int32_t m_level = 0;
    bool m_taken = false;
};

TEST_F(AcceptSpellTest, LoneFailureIsOneLineAndItsEndAnother) {
    m_spell.Failed(ENFILE, 1000);
    m_spell.Worked(1200);
    for (uint64_t t = 1300; t < 200000; t += 1000)
        m_spell.Tick(t);
    EXPECT_FALSE(m_spell.InSpell()) << "the spell did not end after a quiet minute";
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("accept failed 23("), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("accept works again after 1 failures in 200 ms, the last 23("), std::string::npos)
        << lines[1];
}

TEST_F(AcceptSpellTest, LongSpellIsCountedOnceAMinute) {
    uint64_t failures = 0;
    for (uint64_t t = 1000; t <= 1000 + 180000; t += 200, ++failures)
        m_spell.Failed(ENOMEM, t);
    m_spell.Worked(182000);
    const std::vector<std::string> lines = Lines();
    // The first line, a count at 60 and 120 and 180 s, the end.
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(Counted(lines), failures - 1);
    EXPECT_NE(lines.back().find("accept works again after " + std::to_string(failures) + " failures"),
              std::string::npos)
        << lines.back();
}

// Each accept that works between failures no longer ends the spell: 20 s of
// taking turns at the 200 ms pause (50 of each) cost the first line and the
// end's; two minutes of it add one count a minute; after a quiet minute the
// next failure is a new spell.
TEST_F(AcceptSpellTest, FailuresTakingTurnsWithAcceptsAreBoundedByTime) {
    uint64_t t = 1000, failures = 0;
    auto turns = [&](uint64_t untilMs) {
        for (; t < untilMs; t += 200, ++failures) {
            m_spell.Failed(ENFILE, t);
            m_spell.Tick(t + 100);
            m_spell.Worked(t + 150);
        }
    };
    turns(21000);
    m_spell.Tick(t);
    const uint64_t inTwentySeconds = failures;
    turns(121000);
    for (const uint64_t end = t + 70000; t < end; t += 1000)
        m_spell.Tick(t);
    EXPECT_FALSE(m_spell.InSpell());
    m_spell.Failed(ENFILE, t);
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(inTwentySeconds, 100u);
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    // First line, the end's, counts at about 60 and 120 s (the second when the
    // spell ends), and the new spell's first line.
    EXPECT_LE(lines.size(), 5u) << all;
    EXPECT_NE(lines[1].find("accept works again after 1 failures"), std::string::npos) << all;
    EXPECT_NE(lines[2].find(" accepts worked between)"), std::string::npos) << all;
    EXPECT_EQ(Counted(lines), failures - 1) << all;
    EXPECT_NE(lines.back().find("accept failed 23("), std::string::npos) << all;
}

}  // namespace
