// CString: construction, storage rules, own-text sources, bounds, search,
// compare ordering, replace, trim and format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CString.h"

// Capacity includes the terminator, so a new empty string has 1 and "abc" has 4. Empty() also
// gives up the buffer: GetString() is then null until an Append, even of null, brings back an
// allocated empty text. A copy of such a string gets a buffer as well.
TEST(CString, ConstructionAndEmpty) {
    CString a;
    CString b(static_cast<const char *>(nullptr));
    for (const CString *s : {&a, &b}) {
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->GetCapacity(), 1);
        EXPECT_STREQ(s->GetString(), "");
    }
    CString c("abc");
    EXPECT_EQ(c.GetCapacity(), 4);
    c.Empty();
    EXPECT_EQ(c.GetLength(), 0);
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.GetString(), nullptr);
    EXPECT_EQ(c.Compare(""), 0);
    c.Append(nullptr);
    EXPECT_STREQ(c.GetString(), "");
    EXPECT_EQ(c.GetCapacity(), 1);

    c.Empty();
    CString copy(c);
    EXPECT_STREQ(copy.GetString(), "");
    EXPECT_EQ(copy.GetCapacity(), 1);
}

// Each source here lies in the string that is being changed, so the methods must be done reading
// it before they free or overwrite the buffer.
TEST(CString, OwnTextAsSource) {
    CString s("abc");
    s.Append(s);
    EXPECT_STREQ(s, "abcabc");
    // Offset 4 in "abcabc" is "bc", which gives "abcabcbc"; Mid(2, 3) of that is "cab".
    s += s.GetString() + 4;  // pointer into the buffer
    EXPECT_STREQ(s, "abcabcbc");
    s = s.Mid(2, 3);
    EXPECT_STREQ(s, "cab");
    s = s.GetString() + 1;
    EXPECT_STREQ(s, "ab");
    s = s;
    EXPECT_STREQ(s, "ab");
    s.Format("%s-%s-%d", s.GetString(), s.GetString(), 1);
    EXPECT_STREQ(s, "ab-ab-1");
    // The text is "ab-ab-1" and offset 3 is "ab-1". Both arguments point into the buffer that
    // Replace rewrites.
    s.Replace(s.GetString(), s.GetString() + 3);  // whole text by its own tail
    EXPECT_STREQ(s, "ab-1");
}

// Index 2 is the place of the terminator. It is refused like the others, since a write there would
// leave the text without an end.
TEST(CString, IndexBoundsAreRefused) {
    CString s("ab");
    const int bad[] = {-1, 2, 100};
    for (int i : bad) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.GetAt(i), '\0');
        s.SetAt(i, 'x');
        // The operator must return something assignable even for a bad index; the checks after the
        // loop show that the write did not reach the text.
        s[i] = 'y';
    }
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(s.GetLength(), 2);
    s.SetAt(1, 'z');
    s[0] = 'y';
    EXPECT_STREQ(s, "yz");
    CString empty;
    empty.Empty();
    EXPECT_EQ(empty.GetAt(0), '\0');
}

TEST(CString, FindLeftRightMid) {
    CString s("abc");
    EXPECT_EQ(s.Find('c', 0), 2);
    EXPECT_EQ(s.Find('a', 3), -1);
    EXPECT_EQ(s.Find('a', -1), -1);
    // An empty text is found at the start position, and the terminator counts as a character, so
    // searching for NUL gives 3. In an empty CString even the empty text is not found.
    EXPECT_EQ(s.Find("", 1), 1);
    EXPECT_EQ(s.Find("bc", 0), 1);
    EXPECT_EQ(s.Find("bc", 2), -1);
    EXPECT_EQ(s.Find('\0', 0), 3);
    EXPECT_EQ(CString().Find('a', 0), -1);
    EXPECT_EQ(CString().Find("", 0), -1);

    // Counts out of range are clamped, a negative one to 0 and a large one to the length.
    EXPECT_STREQ(s.Left(-5), "");
    EXPECT_STREQ(s.Left(10), "abc");
    EXPECT_STREQ(s.Left(2), "ab");
    EXPECT_STREQ(s.Right(2), "bc");
    EXPECT_STREQ(s.Right(-1), "");
    EXPECT_STREQ(s.Right(9), "abc");
    EXPECT_STREQ(s.Mid(1), "bc");
    // A negative start moves to 0 but the count stays 2, so the result is "ab" and not cut by the
    // three missing places.
    EXPECT_STREQ(s.Mid(-3, 2), "ab");
    EXPECT_STREQ(s.Mid(3), "");
    EXPECT_STREQ(s.Mid(1, 99), "bc");
    CString emptied("x");
    emptied.Empty();
    EXPECT_STREQ(emptied.Left(3), "");
    EXPECT_STREQ(emptied.Mid(0), "");
}

// Length decides first and characters only between equal lengths, so "b" comes before "aa". This
// is not dictionary order, and strcmp could not take its place. The last row shows that bytes
// compare as unsigned: 0xff is above "a", while as signed char it would be below.
TEST(CString, CompareOrdersByLengthFirst) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"b", "aa", -1}, {"aa", "b", 1}, {"abc", "abd", -1}, {"abc", "abc", 0}, {"", "", 0}, {"\xff", "a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int r = CString(c.a).Compare(c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    EXPECT_EQ(CString("abe").CompareNoCase("ABD"), 1);
    EXPECT_LT(CString("zz").CompareNoCase("AAA"), 0);
    EXPECT_TRUE(CString("ab") == "ab");
    EXPECT_TRUE("ab" == CString("ab"));
    EXPECT_TRUE(CString("ab") != CString("abc"));
    EXPECT_FALSE(CString("ab") == CString("AB"));
}

// The search goes on behind the inserted text; otherwise replacing "a" by "aa" would find its own
// output and never end. An empty search text changes nothing.
TEST(CString, ReplaceAndTrim) {
    struct Case {
        const char *text, *from, *to, *want;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},       {"a.b.c", ".", "", "abc"}, {"xyz", "q", "r", "xyz"},
        {"abab", "ab", "<ab>", "<ab><ab>"}, {"abc", "", "x", "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CString s(c.text);
        int capacity = s.GetCapacity();
        s.Replace(c.from, c.to);
        EXPECT_STREQ(s, c.want);
        EXPECT_EQ(s.GetLength(), static_cast<int>(strlen(c.want)));
        // Capacity moves by exactly the change in length: "aaa" to "aaaaaa" goes from 4 to 7,
        // "a.b.c" to "abc" from 6 to 4.
        EXPECT_EQ(s.GetCapacity() - capacity, s.GetLength() - static_cast<int>(strlen(c.text)));
    }
    CString t("ab \t\n");
    EXPECT_STREQ(t.TrimRight(), "ab");
    EXPECT_EQ(t.GetCapacity(), 3);
    // A carriage return is not among the trimmed characters, so only the newline goes and trimming
    // stops there.
    CString cr("ab\r\n");
    cr.TrimRight();
    EXPECT_STREQ(cr, "ab\r");
    CString left(" \t\nab ");
    EXPECT_STREQ(left.TrimLeft(), "ab ");
    CString blank("   ");
    blank.TrimRight();
    EXPECT_STREQ(blank, "");
}

TEST(CString, BufferAndFormat) {
    CString s("ab");
    char *p = s.GetBuffer(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[50], '\0');  // new room is zero-filled
    // Here -1 takes the length from the text itself, which ends at the first NUL. The capacity
    // stays at 100 characters plus the terminator, 101, so 100 is the longest length that fits and
    // 101 is refused.
    s.ReleaseBuffer(-1);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(s.GetCapacity(), 101);
    s.ReleaseBuffer(101);  // refused: at the capacity
    EXPECT_EQ(s.GetLength(), 2);
    s.ReleaseBuffer(-7);
    EXPECT_EQ(s.GetLength(), 2);
    s.ReleaseBuffer(1);
    EXPECT_STREQ(s, "a");

    CString f;
    f.Format("%d-%s", 7, "x");
    EXPECT_STREQ(f, "7-x");
    EXPECT_EQ(f.GetCapacity(), 4);
    // The result of 10000 characters would come out cut if Format worked with a smaller fixed
    // buffer.
    std::string big(5000, 'q');
    f.Format("%s%s", big.c_str(), big.c_str());
    EXPECT_EQ(f.GetLength(), 10000);

    CString sum = CString("ab") + CString("cd");
    EXPECT_STREQ(sum, "abcd");
    // With an explicit length the text may hold a NUL: 3 counts it and the b behind it, where
    // strlen would give 1.
    CString n("a\0b", 3);
    EXPECT_EQ(n.GetLength(), 3);
}
