// Secret masking for log copies: every secret element, repeats, attributes,
// nested text, unterminated elements, cut copies and URL credentials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_mask.h"

TEST(Mask, EverySecretTag) {
    const char *tags[] = {"passwd",
                          "pwd",
                          "password",
                          "secure-id",
                          "passcode",
                          "ticket-num",
                          "saved-passwd",
                          "new-password",
                          "proxypasswd",
                          "client-cert-passcode",
                          "uninstall-passwd",
                          "passcode-hash",
                          "uninstall-passwd-hash",
                          "prelogin-cookie",
                          "token"};
    ASSERT_EQ(g_qor_secret_tag_count, sizeof(tags) / sizeof(tags[0]));
    for (const char *tag : tags) {
        SCOPED_TRACE(tag);
        std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
        std::string text = "<r><user>bob</user>" + open + "s3cr" + close + "</r>";
        std::string want = "<r><user>bob</user>" + open + "****" + close + "</r>";
        EXPECT_STREQ(qor_mask_secrets(text.c_str()), want.c_str());
    }
}

TEST(Mask, ElementForms) {
    struct Case {
        const char *text, *want;
        size_t found;
    } cases[] = {
        // Two occurrences, different lengths; the rest untouched.
        {"<passwd>abc</passwd><saved-passwd>xy</saved-passwd>",
         "<passwd>***</passwd><saved-passwd>**</saved-passwd>", 2},
        {"<password>a</password>-<password>bb</password>", "<password>*</password>-<password>**</password>",
         2},
        // Exact names: the longer tags do not match the shorter ones.
        {"<new-password>n</new-password><passwords>v</passwords>",
         "<new-password>*</new-password><passwords>v</passwords>", 1},
        {"<client-cert-passcode>12</client-cert-passcode>", "<client-cert-passcode>**</client-cert-passcode>",
         1},
        {"<PASSWD>up</PASSWD>", "<PASSWD>up</PASSWD>", 0},
        // Attributes, including a quoted '>'.
        {"<passwd enc=\"b64\">abc</passwd>", "<passwd enc=\"b64\">***</passwd>", 1},
        {"<passwd a='x>y'>abc</passwd>", "<passwd a='x>y'>***</passwd>", 1},
        // A quote that meets a '<' is no attribute value: the tag ends at its
        // first '>', as the reader ends it, and the contents follow.
        {"<passwd a=\"x</r><passwd>secret\"/>", "<passwd a=\"x</r>*****************", 1},
        // Self-closing: nothing inside, the following text stays.
        {"<passwd/><user>u</user>", "<passwd/><user>u</user>", 1},
        {"<passwd a=\"1\" /><token>t</token>", "<passwd a=\"1\" /><token>*</token>", 2},
        // Nested text and CDATA are covered up to the matching closing tag.
        {"<token><v>ab</v></token>x", "<token>*********</token>x", 1},
        {"<pwd><![CDATA[a</pwd>b]]></pwd>x", "<pwd>********************</pwd>x", 1},
        {"<pwd>a<pwd>b</pwd>c</pwd>d", "<pwd>**************</pwd>d", 1},
        // Unterminated: masked to the end.
        {"<r><passcode>1234</r>", "<r><passcode>********", 1},
        {"<r><passcode>1234", "<r><passcode>****", 1},
        {"<r><passwd x=\"secret", "<r><passwd**********", 1},
        {"<r><passwd", "<r><passwd", 1},
        {"<pwd><![CDATA[abc", "<pwd>************", 1},
        {"", "", 0},
        {"no tags at all", "no tags at all", 0},
        {"<passwd>a</passwd >", "<passwd>*</passwd >", 1},
        // A closing tag without its opening (mangled in a damaged text): the
        // text run before it is covered, back to the previous tag end.
        {"<r><\x88oken>abc</token></r>", "<r><\x88oken>***</token></r>", 0},
        {"abc</passwd>", "***</passwd>", 0},
        {"<a>x</a>y<b/>secret</pwd>", "<a>x</a>y<b/>******</pwd>", 0},
        {"<token><v>ab</v></token>", "<token>*********</token>", 1},
        // Read from the left, the secure-id inside the passcode's contents is
        // contents, the passcode ends at its first closing tag and an unclosed
        // proxypasswd follows: covered to the end. The passes by element see
        // a secure-id whose contents hide that proxypasswd's opening tag.
        {"<passcode>a<secure-id>b</passcode><proxypasswd>c</secure-id>d</passcode>secret",
         "<passcode>********************************************************************", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string buf(c.text);
        EXPECT_EQ(qor_mask_secrets_inplace(&buf[0]), c.found);
        EXPECT_EQ(buf, c.want);
        EXPECT_EQ(buf.size(), strlen(c.text));
    }
    EXPECT_EQ(qor_mask_secrets_inplace(nullptr), 0u);
    EXPECT_STREQ(qor_mask_secrets(nullptr), "");
}

TEST(Mask, BoundedCopy) {
    const char *text = "<r><passwd>secretvalue</passwd></r>";
    size_t len = strlen(text);
    for (size_t cap : {size_t{1}, size_t{12}, size_t{16}, size_t{30}, len + 1}) {
        SCOPED_TRACE(cap);
        char out[64];
        memset(out, 'Z', sizeof(out));
        EXPECT_EQ(qor_mask_secrets(text, out, cap), len);
        EXPECT_EQ(strlen(out), cap - 1);
        EXPECT_EQ(strstr(out, "sec"), nullptr);
        EXPECT_EQ(out[cap], 'Z');
    }
    char out[8] = "keep";
    EXPECT_EQ(qor_mask_secrets(text, out, 0), len);
    EXPECT_STREQ(out, "keep");
}

TEST(Mask, UrlCredentials) {
    struct Case {
        const char *text, *want;
        size_t masked;
    } cases[] = {
        {"http://u:p@host:8080/x", "http://u:*@host:8080/x", 1},
        {"proxy https://user:pa:ss@h and http://a:bc@g/", "proxy https://user:*****@h and http://a:**@g/", 2},
        {"http://user@host/", "http://user@host/", 0},
        {"http://host/p:q@r", "http://host/p:q@r", 0},
        {"<proxy>http://u:p%40w@h</proxy>", "<proxy>http://u:*****@h</proxy>", 1},
        {"http://u:@h", "http://u:@h", 0},
        {"://", "://", 0},
        {"plain", "plain", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string buf(c.text);
        EXPECT_EQ(qor_mask_url_credentials_inplace(&buf[0]), c.masked);
        EXPECT_EQ(buf, c.want);
        EXPECT_STREQ(qor_mask_url_credentials(c.text), c.want);
    }
    char out[12];
    EXPECT_EQ(qor_mask_url_credentials("http://u:secret@h", out, sizeof(out)), 17u);
    EXPECT_STREQ(out, "http://u:**");  // masked before it is cut
}

TEST(Mask, ScrubbedUrl) {
    struct Case {
        const char *url, *want;
    } cases[] = {
        {"https://user:pw@host:8443/path/x?token=abc#frag", "https://host:8443/path/x"},
        {"https://host/approve?code=123", "https://host/approve"},
        {"https://host#frag?x", "https://host"},
        {"http://a@b@host/p", "http://host/p"},
        {"https://host:443", "https://host:443"},
        {"https://host/p/a:b@c?q", "https://host/p/a:b@c"},
        {"user:pw@host/p?q", "host/p"},
        {"host.example/p#f", "host.example/p"},
        {"/home/u/Vq_HTML/saml.html", "/home/u/Vq_HTML/saml.html"},
        {"?only=query", ""},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(std::string(qor_scrub_url(c.url).GetString() ? qor_scrub_url(c.url).GetString() : ""),
                  c.want);
    }
    EXPECT_EQ(qor_scrub_url(nullptr).GetLength(), 0);

    const std::string path(100000, 'p');
    const std::string longUrl =
        "https://u:" + std::string(5000, 's') + "@h/" + path + "?t=" + std::string(9000, 't');
    EXPECT_EQ(std::string(qor_scrub_url(longUrl.c_str()).GetString()), "https://h/" + path);
}

// A log copy made by qor_mask_secrets also hides what a URL or the desktop
// program's proxy value carries: passwords, one-time tokens in the query or
// fragment. The length stays.
TEST(Mask, LogCopiesHideUrlTokensAndProxyPasswords) {
    struct Case {
        const char *text, *want;
    } cases[] = {
        {"<mfa-auth-url>https://h/approve?token=abc&amp;x=1#f</mfa-auth-url>",
         "<mfa-auth-url>https://h/approve?*******************</mfa-auth-url>"},
        {"<url>https://u:pw@h:8443/p</url>", "<url>https://u:**@h:8443/p</url>"},
        {"<proxy>https=bob:s3cret@proxy.test:3128</proxy>",
         "<proxy>https=bob:******@proxy.test:3128</proxy>"},
        {"<proxy>proxy.test:3128</proxy>", "<proxy>proxy.test:3128</proxy>"},
        {"see https://h/p?a=1 and http://g/#top.", "see https://h/p?*** and http://g/#****"},
        {"<portal>https://portal.test/path</portal>", "<portal>https://portal.test/path</portal>"},
        {"<proxy>https=bob:pw@h", "<proxy>https=bob:**@h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(qor_mask_secrets(c.text), c.want);
    }
}
