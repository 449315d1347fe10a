// The request text builder: insert position, escaping and the document forms.
#include <string>

#include <gtest/gtest.h>

#include "QorFunctionString.h"

namespace {

// Maps the null that GetString gives when there is no document to "", because building a
// std::string from a null pointer is undefined. No document and an empty one therefore look alike
// to these tests.
std::string Doc(const CQorFunctionString &b) {
    return b.GetString() != nullptr ? b.GetString() : "";
}

TEST(RequestBuilder, InitAndTypeGiveTheFixedForm) {
    CQorFunctionString b;
    b.InitRequest(256);
    EXPECT_EQ(Doc(b), "<request></request>");
    b.AddElement("type", "status");
    EXPECT_EQ(Doc(b), "<request><type>status</type></request>");
    // The largest 32-bit unsigned value; a signed conversion on the way would print -1 instead.
    b.AddElementUInt("pid", 4294967295u);
    // An empty and a null value both keep their element, with nothing between the tags, so neither
    // is left out. Elements appear in call order because each one goes in just before the closing
    // root tag.
    b.AddElement("empty", "");
    b.AddElement("null", nullptr);
    EXPECT_EQ(Doc(b),
              "<request><type>status</type><pid>4294967295</pid><empty></empty><null></null></request>");
}

TEST(RequestBuilder, ValuesAreEscapedExactlyOnce) {
    struct Case {
        const char *value;
        const char *expected;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"<tag>", "&lt;tag&gt;"},
        {"it's \"q\"", "it&apos;s &quot;q&quot;"},
        // A value that already looks escaped is plain text: its '&' is escaped.
        {"&amp;", "&amp;amp;"},
        {"</request>", "&lt;/request&gt;"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        // Elements pile up in a builder, so each value needs a fresh one.
        CQorFunctionString b;
        b.InitRequest(0);
        b.AddElement("v", c.value);
        EXPECT_EQ(Doc(b), std::string("<request><v>") + c.expected + "</v></request>") << c.value;
    }
}

TEST(RequestBuilder, InsertsAtTheLastClosingRootTagOnly) {
    // A fragment holding an element named like the root must not be touched:
    // replacing every closing root tag would splice the new element into it.
    CQorFunctionString b;
    b.SetRootElement("response");
    EXPECT_EQ(Doc(b), "<response></response>");
    EXPECT_TRUE(b.AppendRawXml("<inner><response>ok</response></inner>"));
    // The text now holds two closing response tags, one inside inner and one for the root. The new
    // element has to land before the second, so the search must take the last match.
    EXPECT_TRUE(b.AddElement("type", "x"));
    EXPECT_EQ(Doc(b), "<response><inner><response>ok</response></inner><type>x</type></response>");
}

TEST(RequestBuilder, RawXmlIsInsertedUnchanged) {
    CQorFunctionString b;
    b.InitRequest(0);
    b.AddElement("type", "set_config");
    // Empty raw text adds nothing and leaves the document as it was.
    b.AppendRawXml("");
    EXPECT_EQ(Doc(b), "<request><type>set_config</type></request>");
    // The existing &amp; stays as it is; passed as a value to AddElement it would become
    // &amp;amp;.
    b.AppendRawXml("<use-ssl-tunnel>a&amp;b</use-ssl-tunnel>");
    EXPECT_EQ(Doc(b), "<request><type>set_config</type><use-ssl-tunnel>a&amp;b</use-ssl-tunnel></request>");
}

TEST(RequestBuilder, RefusesADocumentWithoutRoot) {
    CQorFunctionString b;
    // Before InitRequest or SetRootElement there is no closing root tag to insert before, so both
    // calls return false and create no document.
    EXPECT_FALSE(b.AddElement("type", "status"));
    EXPECT_FALSE(b.AppendRawXml("<a/>"));
    EXPECT_EQ(Doc(b), "");
    b.InitRequest(0);
    // An empty element name is refused even when a root is present.
    EXPECT_FALSE(b.AddElement("", "x"));
    EXPECT_EQ(Doc(b), "<request></request>");
}

TEST(RequestBuilder, AttributeAndClearLeaveNoDocument) {
    CQorFunctionString b;
    b.InitRequest(0);
    // The attribute leaves no trace in the document text.
    b.AddAttribute("user", "kind", "cc");
    EXPECT_EQ(Doc(b), "<request></request>");
    b.Clear();
    EXPECT_EQ(Doc(b), "");
}

TEST(RequestBuilder, SecretFormIsHashThenEscaped) {
    // The '#' mark is not a character that gets escaped, so it comes out unchanged in front of the
    // escaped secret. An empty secret still yields the mark alone.
    EXPECT_STREQ(qor_request_secret("p<w&d").GetString(), "#p&lt;w&amp;d");
    EXPECT_STREQ(qor_request_secret("").GetString(), "#");
    // Null and empty parts contribute nothing, and the parts after them are still joined.
    EXPECT_STREQ(qor_request_join("a", nullptr, "b", "", "c").GetString(), "abc");
}

TEST(RequestBuilder, FixedRequests) {
    struct Case {
        // A plain function pointer, so the lambdas in the table cannot capture; each reaches the
        // builder through its parameter.
        void (*build)(CQorFunctionString &);
        const char *expected;
    } cases[] = {
        {[](CQorFunctionString &b) { b.BuildStatusRequest(); }, "<request><type>status</type></request>"},
        {[](CQorFunctionString &b) { b.BuildConnectRequest(); }, "<request><type>connect</type></request>"},
        {[](CQorFunctionString &b) { b.BuildDisconnectRequest(); },
         "<request><type>disconnect</type></request>"},
        {[](CQorFunctionString &b) { b.BuildHelloRequest(); }, "<request><type>hello</type></request>"},
        {[](CQorFunctionString &b) { b.BuildSwitchOffRequest("u&1", "42"); },
         "<request><type>switch-off</type><user>u&amp;1</user><pid>42</pid></request>"},
        {[](CQorFunctionString &b) { b.BuildInvalidGatewayRequest("bob", "p<", "gw&1", true); },
         "<request><type>invalid-gateway-credential</type><user>bob</user><passwd>#p&lt;</passwd>"
         "<gateway>gw&amp;1</gateway><manual>yes</manual></request>"},
    };
    for (const Case &c : cases) {
        CQorFunctionString b;
        b.InitRequest(0);
        c.build(b);
        EXPECT_EQ(Doc(b), c.expected);
    }
}

}  // namespace
