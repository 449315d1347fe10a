// Object database and the document handles ObjDB, Obj and ObjIter.
#include <gtest/gtest.h>

#include <string>

#include "ObjDB.h"

namespace {

std::string Print(ObjDB &doc) {
    char *text = nullptr;
    uint32_t size = 0;
    if (!doc.GetDoc(&text, &size))
        return "<print failed>";
    // The size from GetDoc counts one byte past the text, so the copy leaves it out. The copy must
    // be made before FreeDoc takes the buffer back.
    std::string s(text, size - 1);
    doc.FreeDoc(text, size);
    return s;
}

TEST(ObjDBHandle, ParseAndRead) {
    ObjDB doc;
    // Decoding "&amp;amp;lt;" style text once turns the source's &amp;lt; into &lt;. A second pass
    // would turn that into a bare < and fail the check on "t".
    ASSERT_TRUE(doc.SetDoc("<r><type>x</type><e/><t>a &amp;lt; b</t><n k=\"v\"><c>1</c></n></r>"));
    EXPECT_STREQ(doc.GetValue("type"), "x");
    EXPECT_STREQ(doc.GetValue("e"), "");          // empty element: empty text, not null
    EXPECT_STREQ(doc.GetValue("t"), "a &lt; b");  // entities decoded exactly once
    EXPECT_EQ(doc.GetValue("missing"), nullptr);
    ASSERT_NE(doc.GetObj("n"), nullptr);
    EXPECT_STREQ(qor_obj_get_attribute(doc.GetObj("n"), "k"), "v");
    EXPECT_STREQ(doc.GetRootObj()->GetName(), "r");
    // Both calls must return the same pointer: the root handle belongs to the document and is not
    // made anew for each call.
    EXPECT_EQ(doc.GetRootObj(), doc.GetRootObj());
}

TEST(ObjDBHandle, RefusesPagesAndBrokenTextAndEmpties) {
    ObjDB doc;
    ASSERT_TRUE(doc.SetDoc("<r><a>1</a></r>"));
    // A refused text also drops the document loaded before it: the value "a" and the root are gone
    // afterwards, so a caller cannot go on with the old content.
    EXPECT_FALSE(doc.SetDoc("<html><body>login</body></html>"));
    EXPECT_EQ(doc.GetValue("a"), nullptr);
    EXPECT_EQ(doc.GetRootObj(), nullptr);
    EXPECT_FALSE(ObjDB::IsCompatibleXml(nullptr));
    EXPECT_FALSE(doc.SetDoc("<r><a b/></r>"));
    EXPECT_NE(std::string(doc.GetError()).find("not complete"), std::string::npos);
    char *text = nullptr;
    // Starts at 7 so that the 0 checked below proves that a failing GetDoc sets the size itself.
    uint32_t size = 7;
    EXPECT_EQ(doc.GetDoc(&text, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(ObjDBHandle, BuildRequestAndSetChildValueMovesToEnd) {
    ObjDB doc(nullptr, "request");
    Obj *root = doc.GetRootObj();
    ASSERT_NE(root, nullptr);
    root->SetChildValue("type", "y");
    EXPECT_EQ(Print(doc),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request>\n\t<type>y</type>\n</request>\n");
    root->SetChildValue("uid", "1000");
    // Setting an existing child again takes it out and adds it last, so "type" now prints after
    // "uid" although it was set first.
    root->SetChildValue("type", "connect");
    EXPECT_EQ(Print(doc),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request>\n\t<uid>1000</uid>\n"
              "\t<type>connect</type>\n</request>\n");
    EXPECT_EQ(root->DeleteChild("uid"), 0);
    // Deleting a child that is no longer there also returns 0, so callers need not check for it
    // first.
    EXPECT_EQ(root->DeleteChild("uid"), 0);
    EXPECT_EQ(root->GetChildValue("uid"), nullptr);
}

TEST(ObjDBHandle, SettingsSectionsSurviveARoundTrip) {
    ObjDB doc(nullptr, "Corvane");
    Obj *root = doc.GetRootObj();
    // The whole name, backslash included, is one tag directly under the root, not a path of two
    // levels. The second call finds that node instead of adding a twin.
    qor_obj *sec = root->GetOrCreateChild(nullptr, "Settings\\vpn.example.com");
    ASSERT_NE(sec, nullptr);
    EXPECT_EQ(root->GetOrCreateChild(nullptr, "Settings\\vpn.example.com"), sec);
    Obj section(sec);
    section.SetChildValue("LatestCP", "a<b>&\"c'");
    section.SetChildValue("2fa", "on");
    std::string text = Print(doc);

    ObjDB back;
    ASSERT_TRUE(back.SetDoc(text.c_str())) << back.GetError();
    Obj again(back.GetObj("Settings\\vpn.example.com"));
    EXPECT_STREQ(again.GetChildValue("LatestCP"), "a<b>&\"c'");
    EXPECT_STREQ(again.GetChildValue("Number2fa"), "on");  // the leading digit gets a prefix
    // Printing what was parsed gives the same bytes, so repeated loads and saves neither escape
    // twice nor shift the layout.
    EXPECT_EQ(Print(back), text);
}

TEST(ObjIterHandle, NumberedRepeatsInOrder) {
    ObjDB doc;
    // "entryx" begins with "entry" and must still be skipped: tags are compared whole, not by
    // prefix.
    ASSERT_TRUE(
        doc.SetDoc("<r><list><entry name=\"a\"/><x>1</x><entry name=\"b\"/><entryx>2</entryx>"
                   "<entry name=\"c\"/></list><gw>1</gw><gw>2</gw></r>"));
    ObjIter it(doc.GetObj("list"));
    std::string seen;
    while (qor_obj *e = it.NextByTag("entry"))
        seen += qor_obj_get_name(e);
    EXPECT_EQ(seen, "abc");
    // An iterator that has run out stays at its end and does not start over.
    EXPECT_EQ(it.NextByTag("entry"), nullptr);

    ObjIter gw(*doc.GetRootObj());
    int n = 0;
    while (gw.NextByTag("gw"))
        ++n;
    EXPECT_EQ(n, 2);
    // The cast picks the constructor that takes a qor_obj pointer. A null parent gives an iterator
    // with no items.
    ObjIter none(static_cast<qor_obj *>(nullptr));
    EXPECT_EQ(none.NextByTag("gw"), nullptr);
}

TEST(ObjDatabase, TablesTextsAndEnumerations) {
    qor_allocator *a = qor_alloc_construct();
    qor_objdb *db = qor_objdb_construct(a, true, "root", 0, 0);
    ASSERT_NE(db, nullptr);
    // Passing 0 for the last two arguments still gives a table of 256 buckets.
    EXPECT_EQ(qor_objdb_get_hash(db)->nbuckets, 256u);
    EXPECT_EQ(qor_objdb_get_xml_banner(db), nullptr);
    EXPECT_EQ(qor_objdb_set_xml_banner(db, "<?xml version=\"1.0\"?>"), 0);
    // The second banner replaces the first; the count comparison at the end also shows that the
    // replaced text was released.
    EXPECT_EQ(qor_objdb_set_xml_banner(db, "<?xml version=\"1.1\"?>"), 0);
    EXPECT_STREQ(qor_objdb_get_xml_banner(db), "<?xml version=\"1.1\"?>");
    qor_obj *root = qor_objdb_get_root(db);
    qor_obj *child = qor_obj_add_tag(root, "c");
    EXPECT_EQ(qor_obj_set_comment(child, "note"), -1);  // free-standing: not kept
    EXPECT_EQ(qor_obj_get_comment(child), nullptr);
    qor_obj *e1 = qor_objdb_insert_enum(db, root, "color", "red");
    // The same tag and value give back the object already held, not a second one.
    EXPECT_EQ(qor_objdb_insert_enum(db, root, "color", "red"), e1);
    EXPECT_EQ(qor_objdb_add_enum_tag(db, "color"), 0);
    EXPECT_TRUE(qor_objdb_is_enum_tag(db, "color"));
    EXPECT_GT(qor_objdb_mem_use(db), sizeof(qor_objdb));
    qor_objdb_destruct(db, true);
    // Has to be read after the database is gone and before the allocator is, as the counters live
    // in the allocator.
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

}  // namespace
