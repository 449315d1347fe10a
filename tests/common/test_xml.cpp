// XML reader and writer: round trips, malformed input, prefixes, deep nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "qor_debug.h"
#include "qor_test_sanitizer.h"
#include "qor_xml.h"

#if QOR_TEST_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Feeds XML text to the reader and hand-built trees to the writer, then checks the tree, the
// printed text, the error text and the memory balance. The tests named for the reader go through
// Doc, which parses on construction and offers the root and a printed form. Its destructor
// compares what was allocated with what was released, so a refused input is checked for leaks as
// well as an accepted one. The writer's test needs names the reader would not produce, so it
// builds its trees itself and repeats that accounting by hand. The global log level is the one
// setting a test changes, and that test puts it back.
const std::string kBanner = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// One parsed text with an allocator of its own, so a leak is charged to the input that caused it.
// The member initialisers run before the constructor body, so the parser gets a live allocator and
// a zeroed error buffer. A copy would free the same tree and allocator twice; build each Doc in
// place.
struct Doc {
    qor_allocator *alloc = qor_alloc_construct();
    char err[QOR_XML_ERR_SIZE] = {};
    qor_objdb *db = nullptr;
    explicit Doc(const std::string &text) {
        db = qor_obj_xml_from_buf(alloc, text.c_str(), 1024, nullptr, 0, err);
    }
    ~Doc() {
        // db is null after a refused parse and is passed on all the same. The tree must go before
        // the counters are compared, and the allocator last, because the comparison still reads
        // it.
        qor_objdb_destruct(db, true);
        EXPECT_EQ(alloc->allocated, alloc->released);
        qor_alloc_destruct(alloc);
    }
    qor_obj *root() const { return qor_objdb_get_root(db); }
    std::string Print() const {
        char *out = nullptr;
        size_t size = 0;
        if (qor_obj_xml_sprint(alloc, root(), &out, &size) != 0)
            return "<print failed>";
        // size counts one byte more than the text, so the string takes size - 1 while qor_free
        // gets the full size.
        std::string s(out, size - 1);
        qor_free(alloc, out, size);
        return s;
    }
};

// Reading and printing is not an identity, and the table fixes where the two differ. A leaf loses
// its attributes, and a name attribute becomes its text: e with name n, id 7 and k v prints as
// <e>n</e>. A second a is renamed a___0, and 3d becomes Number3d. Blanks before a text go while
// those after it stay. &#65; is not decoded, so its ampersand comes out escaped.
TEST(XmlRoundTrip, PrintsExpectedText) {
    struct {
        const char *in;
        const char *out;  // after the banner line
    } cases[] = {
        {"<r><a>1</a><b>x &amp; y</b></r>", "<r>\n\t<a>1</a>\n\t<b>x &amp; y</b>\n</r>\n"},
        {"<r><a k=\"v\">1</a></r>", "<r>\n\t<a>1</a>\n</r>\n"},
        {"<r><e name=\"n\" id=\"7\" k=\"v\"/></r>", "<r>\n\t<e>n</e>\n</r>\n"},
        {"<r><l><entry name=\"a\"/><entry name=\"b\"/></l></r>",
         "<r>\n\t<l>\n\t\t<entry name=\"a\"/>\n\t\t<entry name=\"b\"/>\n\t</l>\n</r>\n"},
        {"<r><m><member>x</member><member>y</member></m></r>",
         "<r>\n\t<m>\n\t\t<member>x</member>\n\t\t<member>y</member>\n\t</m>\n</r>\n"},
        {"<r><a/></r>", "<r>\n\t<a/>\n</r>\n"},
        // An empty element last in a nested one, followed by blanks (as the writer prints it).
        {"<r>\n<s>\n<e/>\n</s>\n</r>", "<r>\n\t<s>\n\t\t<e/>\n\t</s>\n</r>\n"},
        {"<r>\n<s>\n<a>1</a><e/>\n</s>\n</r>", "<r>\n\t<s>\n\t\t<a>1</a>\n\t\t<e/>\n\t</s>\n</r>\n"},
        {"<r><a>1</a><a>2</a></r>", "<r>\n\t<a>1</a>\n\t<a___0>2</a___0>\n</r>\n"},
        {"<r><3d>v</3d></r>", "<r>\n\t<Number3d>v</Number3d>\n</r>\n"},
        {"<r><Prod/></r>", "<r>\n\t<Prod>\n\t</Prod>\n</r>\n"},
        {"<r><a>  x  </a></r>", "<r>\n\t<a>x  </a>\n</r>\n"},
        {"<r><a>&#65;&lt;&apos;\"</a></r>", "<r>\n\t<a>&amp;#65;&lt;'&quot;</a>\n</r>\n"},
        {"junk<?xml version=\"1.0\"?>\n<!-- c --><r>\n  <!-- c -->\n  <a>1</a><!-- c -->\n</r>\n",
         "<r>\n\t<a>1</a>\n</r>\n"},
        {"<r k=\"v\"><s x=\"1\"><t>2</t></s></r>",
         "<r k=\"v\" >\n\t<s x=\"1\">\n\t\t<t>2</t>\n\t</s>\n</r>\n"},
    };
    for (const auto &c : cases) {
        Doc d(c.in);
        // ASSERT leaves the test at the first refused input, since Print needs a root.
        ASSERT_NE(d.db, nullptr) << c.in << " err=" << d.err;
        EXPECT_EQ(d.Print(), kBanner + c.out) << c.in;
    }
}

TEST(XmlRead, NodesAttributesAndEntities) {
    Doc d("<r><e name=\"n&amp;m\" id=\"7\" k=\"a&quot;b\"/><a>x &amp;lt; y</a><z/></r>");
    ASSERT_NE(d.db, nullptr) << d.err;
    qor_obj *e = qor_obj_get_child(d.root(), "e");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(qor_obj_get_name(e), "n&m");
    EXPECT_EQ(qor_obj_get_id(e), 7u);
    EXPECT_STREQ(qor_obj_get_attribute(e, "k"), "a\"b");
    // The nullptr default keeps a missing child apart from an empty one: EXPECT_STREQ fails for
    // null against "", so the z check below proves that the empty element exists.
    EXPECT_STREQ(qor_obj_get_child_value(d.root(), "a", nullptr), "x &lt; y");  // decoded once
    EXPECT_STREQ(qor_obj_get_child_value(d.root(), "z", nullptr), "");
    EXPECT_STREQ(qor_obj_get_name(d.root()), "r");
}

#if QOR_TEST_SANITIZED
// The tables keep node addresses at 4-byte offsets: a tree still in use (a
// thread mid-message when the agent ends) must not read as a leak.
TEST(XmlRead, LiveTreeIsNoLeak) {
    std::string text = "<response>";
    // Gives 40 distinct names of 2 to 9 characters, the number keeping them apart: i = 9 gives
    // ttt9, i = 13 gives ttttttt13.
    for (int i = 0; i < 40; ++i)
        text += "<" + std::string(static_cast<size_t>(1 + i % 7), 't') + std::to_string(i) + ">v</" +
                std::string(static_cast<size_t>(1 + i % 7), 't') + std::to_string(i) + ">";
    text += "</response>";
    Doc d(text);
    ASSERT_NE(d.db, nullptr) << d.err;
    // Must run while d is still alive, as the point is a tree in use. The recoverable check
    // returns non-zero on a leak instead of ending the process, so the failure is reported as a
    // normal test result.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

TEST(XmlRead, MalformedInputsFailCleanly) {
    std::string attrs21 = "<r><a";
    // Keys k0 to k20, one tag with 21 attributes.
    for (int i = 0; i < 21; ++i)
        attrs21 += " k" + std::to_string(i) + "=\"v\"";
    attrs21 += "/></r>";
    struct {
        std::string in;
        const char *err;  // expected in the error text; "" for an empty one
    } cases[] = {
        {"<r>", ""},
        {"<r a=\"1\"/>", ""},
        {"<?xml version=\"1.0\"?><r/>", ""},
        {"plain text", ""},
        {attrs21, "Too many tag attributes!\n"},
        {"<r><a b/></r>", "key 'b/' not complete!\n"},
        {"<r><a k=\"" + std::string(1100, 'v') + "\"/></r>", "Value is too long!\n"},
        {"<r><a " + std::string(40, 'k') + "=\"v\"/></r>", "too long"},
        {"<r><a / x=\"1\">1</a></r>", "Failed to parse begin tag"},
        {"<r><a>1</b></r>", "not found"},
        {"<r><x><!-- open </r>", "Missing end of comment!\n"},
        {"<r><" + std::string(300, 't') + "><b>1</b></" + std::string(300, 't') + "></r>",
         "Failed to parse begin tag"},
        {"<?xml version=\"1.0\"", "Corrupted XML buffer\n"},
        {"<r><a k=\"v></r>", "not found"},
    };
    for (const auto &c : cases) {
        Doc d(c.in);
        EXPECT_EQ(d.db, nullptr) << c.in.substr(0, 80);
        // An empty expectation needs its own branch: find("") matches any text, so the substring
        // check would pass whatever the parser had written.
        if (*c.err) {
            EXPECT_NE(std::string(d.err).find(c.err), std::string::npos)
                << c.in.substr(0, 80) << " err=" << d.err;
        } else {
            EXPECT_STREQ(d.err, "") << c.in;
        }
    }
}

// Names and keys are input text: a damaged secret can sit in one. The error
// text names an incomplete key; the log lines give lengths only.
TEST(XmlRead, InputNamesAreNotLogged) {
    // The log level is global to the process, so it is saved here and restored after the loop. The
    // checks in between are EXPECTs, which do not return early, so the restore is reached even
    // when one fails.
    const int saved = g_qor_log_level.load();
    g_qor_log_level = QOR_LOG_ERROR;
    const struct {
        const char *in;
        const char *err;  // expected in the error text; "" for none
        const char *logged;
    } cases[] = {
        {"<r><passwd>pw<a Secret-Piece/></passwd></r>", "key 'Secret-Piece/' not complete!\n",
         "key of 13 characters not complete!"},
        {"<r Secret-Piece=\"v", "Value 'Secret-Piece' not complete!\n",
         "Value of a 12-character key not complete!"},
        {"<r Secret-Piece=", "Value 'Secret-Piece' not complete!\n",
         "Value of a 12-character key not complete!"},
        {"<Secret-Piece><a>1</a>", "", "missing the end tag of a 12-character root name"},
    };
    for (const auto &c : cases) {
        // The capture has to start before Doc parses and be collected before the next round, since
        // gtest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        Doc d(c.in);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.db, nullptr) << c.in;
        if (*c.err) {
            EXPECT_NE(std::string(d.err).find(c.err), std::string::npos) << c.in << " err=" << d.err;
        }
        // Secret-Piece has 12 characters; the first case reports 13 because the slash is read as
        // part of the key. The check for the expected log line below matters as much as this one:
        // with nothing logged at all, this one would pass without proving anything.
        EXPECT_EQ(logged.find("Secret-Piece"), std::string::npos) << c.in << " logged=" << logged;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << c.in << " logged=" << logged;
    }
    g_qor_log_level = saved;
}

TEST(XmlRead, LongTagsAndTextLimit) {
    std::string t128(128, 't');
    // A 128-character tag around plain text is dropped without failing the parse, so b is the one
    // child counted. The same tag around a child element, in inner below, fails the whole parse.
    Doc leaf("<r><" + t128 + ">v</" + t128 + "><b>1</b></r>");
    ASSERT_NE(leaf.db, nullptr) << leaf.err;  // the text element is left out
    EXPECT_EQ(qor_obj_get_child_count(leaf.root()), 1u);
    Doc inner("<r><" + t128 + "><b>1</b></" + t128 + "></r>");
    EXPECT_EQ(inner.db, nullptr);

    std::string big(QOR_XML_TEXT_MAX + 10, 'x');
    Doc cut("<r><a>" + big + "</a></r>");
    ASSERT_NE(cut.db, nullptr);
    // Text over the limit is cut, not refused: the 10 extra characters are gone. The "" default
    // gives strlen a valid string if the child is missing.
    EXPECT_EQ(strlen(qor_obj_get_child_value(cut.root(), "a", "")), QOR_XML_TEXT_MAX);
}

// Every prefix of a real document parses or fails without a crash or leak.
TEST(XmlRead, EveryPrefixOfRealDocuments) {
    const std::string docs[] = {
        "<request><type>connect</type><uid>1000</uid><portal>vpn.example.com</portal></request>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Corvane>\n\t<Settings>\n"
        "\t\t<LatestCP>vpn.example.com</LatestCP>\n\t\t<DebugLevel>5</DebugLevel>\n\t</Settings>\n"
        "\t<Settings\\vpn.example.com>\n\t\t<Prod name=\"x\" id=\"3\" k=\"a&amp;b\"/>\n"
        "\t\t<entry name=\"gw1\"/>\n\t\t<entry name=\"gw2\"/>\n\t</Settings\\vpn.example.com>\n</Corvane>\n",
    };
    for (const auto &doc : docs) {
        // Runs from the empty text to the whole document, both included. Only the whole one must
        // parse; a shorter prefix may do so too, for instance when just the final newline is cut.
        // For the others the test relies on the balance check in Doc's destructor.
        for (size_t n = 0; n <= doc.size(); ++n) {
            Doc d(doc.substr(0, n));
            if (n == doc.size()) {
                EXPECT_NE(d.db, nullptr) << d.err;
            }
        }
    }
}

TEST(XmlRead, DeepNestingIsRefused) {
    const int depth = 100000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    Doc elements(open + "1" + close);
    EXPECT_EQ(elements.db, nullptr);
    // The error text is checked as well, so that a refusal for some other reason does not pass for
    // the depth limit.
    EXPECT_NE(std::string(elements.err).find("nesting"), std::string::npos);

    std::string mixed;
    // Text comes before each nested tag and none of the 50 is closed. Only the refusal is checked
    // here, not its reason.
    for (int i = 0; i < 50; ++i)
        mixed += "<t>x";
    Doc text("<r>" + mixed + "</r>");
    EXPECT_EQ(text.db, nullptr);

    // The other side of the limit: 200 nested elements below the root, with a leaf inside, must
    // still parse, so a lower limit would break this test.
    std::string ok = "<r>";
    for (int i = 0; i < 200; ++i)
        ok += "<a>";
    ok += "<b>1</b>";
    for (int i = 0; i < 200; ++i)
        ok += "</a>";
    Doc fine(ok + "</r>");
    EXPECT_NE(fine.db, nullptr) << fine.err;
}

// Builds a request root with n copies of element; before is put in front of that root, which lets
// a caller place another complete root first. The 16 spare bytes in the reserve cover the
// 10-character end tag.
std::string Siblings(int n, const std::string &element = "<e>1</e>", const std::string &before = "") {
    std::string s = before + "<request>";
    s.reserve(s.size() + element.size() * static_cast<size_t>(n) + 16);
    for (int i = 0; i < n; ++i)
        s += element;
    return s + "</request>";
}

constexpr bool kInstrumented = QOR_TEST_SANITIZED;
#ifdef NDEBUG
// Timing limits apply only where this is true. NDEBUG is taken as the sign of an optimised build,
// and a sanitizer build is ruled out even when it is defined.
constexpr bool kOptimised = !kInstrumented;
#else
constexpr bool kOptimised = false;
#endif

// Only the difference between two calls on the same thread means anything. 1 s and 500,000,000 ns
// give 1.5.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best of three: read and print of the text, in seconds of this thread's CPU
// time, so other work on the machine hardly counts.
double ReadAndPrintSeconds(const std::string &text) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadCpuSeconds();
        Doc d(text);
        EXPECT_NE(d.db, nullptr) << d.err;
        EXPECT_NE(d.Print(), "<print failed>");
        // The clock is read before d goes out of scope, so freeing the tree is not part of the
        // measured time.
        best = std::min(best, ThreadCpuSeconds() - start);
    }
    return best;
}

// Same-named siblings once cost time growing with their square: numbering a
// repeat and finding a child walked chains of a table that never grew.
TEST(XmlSiblings, ManySameNamedSiblingsAreLinear) {
    const std::string big = Siblings(130000);
    Doc d(big);
    ASSERT_NE(d.db, nullptr) << d.err;
    EXPECT_EQ(qor_obj_get_child_count(d.root()), 130000u);
    // The first sibling keeps its plain name and numbering starts at 0 with the second, so the
    // last of 130,000 is e___129998.
    EXPECT_STREQ(qor_obj_get_child_value(d.root(), "e___129998", nullptr), "1");
    const std::string printed = d.Print();
    EXPECT_NE(printed.find("\t<e>1</e>\n\t<e___0>1</e___0>\n"), std::string::npos);
    EXPECT_NE(printed.find("\t<e___129998>1</e___129998>\n</request>\n"), std::string::npos);

    // About 0.2 s of CPU in an optimised build; 5.4 s for the reading alone
    // before. Sanitizer and debug builds only check the result.
    if (kOptimised) {
        const double seconds = ReadAndPrintSeconds(big);
        EXPECT_LT(seconds, 1.0) << "130,000 siblings read and printed in " << seconds << " s";
    }
}

// One text holds at most QOR_XML_MAX_ELEMENTS start tags, the root counted; past
// them the parse fails, a complete first root included.
TEST(XmlSiblings, ElementBound) {
    // The counts and the error text below are written as literals. This stops the test at once if
    // the constant changes, pointing to the numbers that must change with it.
    ASSERT_EQ(QOR_XML_MAX_ELEMENTS, 262144);
    // 262,143 children and the root make exactly 262,144 start tags.
    Doc fits(Siblings(QOR_XML_MAX_ELEMENTS - 1, "<e/>"));
    ASSERT_NE(fits.db, nullptr) << fits.err;
    EXPECT_EQ(qor_obj_get_child_count(fits.root()), 262143u);
    EXPECT_STREQ(fits.err, "");

    const std::string first = "<q><a>1</a></q>";
    // Both texts hold 262,145 start tags, one too many. The first has 262,144 children and a root;
    // the second has 262,142 children, their root, and the q and a of the earlier root. The second
    // would pass if counting began anew at each root.
    for (const std::string &text :
         {Siblings(QOR_XML_MAX_ELEMENTS, "<e/>"), Siblings(QOR_XML_MAX_ELEMENTS - 2, "<e>1</e>", first)}) {
        Doc over(text);
        EXPECT_EQ(over.db, nullptr) << text.substr(0, 40);
        EXPECT_NE(std::string(over.err).find("more than 262144 elements refused"), std::string::npos)
            << over.err;
    }
}

TEST(XmlWrite, RefusesUnreadableNamesAndKeepsLongText) {
    qor_allocator *a = qor_alloc_construct();
    // "!--" would read back as a comment, "/x" as an end tag, "?xml" as the root's declaration.
    for (const char *bad : {"a b", "a<", "x/", "t\tab", "", "!--", "!--x", "/list"}) {
        qor_obj *r = qor_obj_construct(a, nullptr, "r", QOR_OBJ_NO_ID, "r");
        // qor_obj_add_attribute makes a child that is printed as an element, so bad is tested here
        // as an element name. The next loop tests it as the root's name.
        qor_obj_add_attribute(r, bad, "v");
        char *out = nullptr;
        size_t size = 0;
        EXPECT_EQ(qor_obj_xml_sprint(a, r, &out, &size), -1) << bad;
        // A refused print leaves out null, so there is no buffer to free.
        EXPECT_EQ(out, nullptr);
        qor_obj_destruct(r);
    }
    for (const char *bad : {"!--r", "?xml", "!DOCTYPE"}) {
        qor_obj *r = qor_obj_construct(a, nullptr, bad, QOR_OBJ_NO_ID, "r");
        char *out = nullptr;
        size_t size = 0;
        EXPECT_EQ(qor_obj_xml_sprint(a, r, &out, &size), -1) << bad;
        qor_obj_destruct(r);
    }
    qor_obj *r = qor_obj_construct(a, nullptr, "r", QOR_OBJ_NO_ID, "r");
    qor_obj *s = qor_obj_add_tag(r, "s");
    // Setting the key succeeds; it is the writer that refuses it, and below the root as well. The
    // child c is needed because a leaf is printed without its attributes, so the bad key would not
    // be written.
    EXPECT_EQ(qor_obj_set_attribute(s, "bad key", "v"), 0);
    qor_obj_add_attribute(s, "c", "1");
    char *out = nullptr;
    size_t size = 0;
    EXPECT_EQ(qor_obj_xml_sprint(a, r, &out, &size), -1);
    qor_obj_destruct(r);

    // 100,000 '"' escape to 600,000 bytes: more than the old fixed escape buffer.
    r = qor_obj_construct(a, nullptr, "r", QOR_OBJ_NO_ID, "r");
    std::string quotes(100000, '"');
    qor_obj_add_attribute(r, "q", quotes.c_str());
    ASSERT_EQ(qor_obj_xml_sprint(a, r, &out, &size), 0);
    std::string text(out, size - 1);
    qor_free(a, out, size);
    // Each quote becomes the six characters of &quot;. The other 18 are the tags and white space:
    // 8 up to and including <q>, 5 for </q> and its newline, 5 for </r> and its newline.
    EXPECT_EQ(text.size(), kBanner.size() + 12 + 600000 + 6);
    char err[QOR_XML_ERR_SIZE] = {};
    qor_objdb *db = qor_obj_xml_from_buf(a, text.c_str(), 0, nullptr, 0, err);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(qor_obj_get_child_value(qor_objdb_get_root(db), "q", ""), quotes);
    // The parsed copy and the hand-built tree share one allocator, so both must be gone before its
    // counters are compared.
    qor_objdb_destruct(db, true);
    qor_obj_destruct(r);
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

}  // namespace
