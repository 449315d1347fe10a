// Object tree: keys and repeats, lookup, iteration, deletion, references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor_obj.h"
#include "qor_objdb.h"

namespace {

// Gives each test a tree with root "r" on an allocator of its own, so that the block counts
// checked at the end belong to that test alone.
class ObjTree : public ::testing::Test {
protected:
    void SetUp() override {
        alloc = qor_alloc_construct();
        root = qor_obj_construct(alloc, nullptr, "r", QOR_OBJ_NO_ID, "r");
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override {
        qor_obj_destruct(root);
        // Checked after the root is gone and before the allocator is, which turns each test into a
        // leak check: an object left outside the tree makes the two counts differ.
        EXPECT_EQ(alloc->allocated, alloc->released) << "every block released";
        qor_alloc_destruct(alloc);
    }
    // Lists the child keys in iteration order. The iterator returns 0 while there is a child, and
    // each key is copied, so the result outlives the iterator.
    std::vector<std::string> Keys(qor_obj *parent) {
        std::vector<std::string> keys;
        qor_obj_iter *it = qor_obj_iter_construct(parent);
        const char *key = nullptr;
        qor_obj *child = nullptr;
        while (qor_obj_iter_next(it, &key, &child) == 0)
            keys.emplace_back(key);
        qor_obj_iter_destruct(it);
        return keys;
    }
    qor_allocator *alloc = nullptr;
    qor_obj *root = nullptr;
};

TEST_F(ObjTree, RepeatsAndListTagsGetNumberedKeys) {
    // The first "a" keeps its bare name and only later ones get a number, starting at 0.
    for (const char *t : {"a", "a", "b", "a"})
        ASSERT_NE(qor_obj_add_attribute(root, t, t), nullptr);
    EXPECT_EQ(Keys(root), (std::vector<std::string>{"a", "a___0", "b", "a___1"}));

    qor_obj *list = qor_obj_add_tag(root, "list");
    qor_obj_add_attribute(list, "entry", "x");
    qor_obj_add_member_tag_back(list, "y");
    qor_obj_add_attribute(list, "entry", "z");
    // "entry" and "member" are numbered from the first one on, and they share one counter: 0, 1,
    // 2.
    EXPECT_EQ(Keys(list), (std::vector<std::string>{"entry___0", "member___1", "entry___2"}));
    EXPECT_EQ(qor_obj_validate_obj(root), 0);
}

// The keys repeats get are stored in files and used by callers: they must not
// change, for free-standing and attached parents alike, however many there are
// (the child table grows past its first size along the way).
TEST_F(ObjTree, NumberedKeysForATableOfCases) {
    auto repeat = [](std::vector<std::string> tags, int times) {
        std::vector<std::string> all;
        for (int i = 0; i < times; ++i)
            all.insert(all.end(), tags.begin(), tags.end());
        return all;
    };
    // The counter belongs to the parent, not to the tag: x, y, x, y, x gives x___0, y___1, x___2.
    // A number whose key is already taken is skipped: with "a" and "a___0" present, the next "a"
    // becomes a___1. For 200 pairs of a and b the first two are bare, so the other 398 use 0 to
    // 397.
    struct {
        std::vector<std::string> tags;
        std::vector<std::pair<size_t, std::string>> keys;  // {position, key}; -1 counts from the end
    } cases[] = {
        {{"a", "a", "b", "a"}, {{0, "a"}, {1, "a___0"}, {2, "b"}, {3, "a___1"}}},
        {{"x", "y", "x", "y", "x"}, {{0, "x"}, {1, "y"}, {2, "x___0"}, {3, "y___1"}, {4, "x___2"}}},
        {{"member", "a", "a", "entry", "a"},
         {{0, "member___0"}, {1, "a"}, {2, "a___1"}, {3, "entry___2"}, {4, "a___3"}}},
        // Tags that already look numbered clash with the numbers handed out.
        {{"a", "a___0", "a", "a___1", "a"},
         {{0, "a"}, {1, "a___0"}, {2, "a___1"}, {3, "a___1___2"}, {4, "a___3"}}},
        {repeat({"e"}, 300), {{0, "e"}, {1, "e___0"}, {150, "e___149"}, {size_t(-1), "e___298"}}},
        {repeat({"a", "b"}, 200), {{2, "a___0"}, {3, "b___1"}, {size_t(-1), "b___397"}}},
        {repeat({"entry"}, 300), {{0, "entry___0"}, {size_t(-1), "entry___299"}}},
    };
    for (bool attached : {false, true}) {
        for (const auto &c : cases) {
            qor_objdb *db = attached ? qor_objdb_construct(alloc, true, "r", 0, 0) : nullptr;
            qor_obj *parent = db ? qor_objdb_get_root(db) : qor_obj_add_tag(root, "p");
            ASSERT_NE(parent, nullptr);
            if (db)
                qor_objdb_set_root(db, parent);  // attaches it: keys go to the shared table
            for (const auto &t : c.tags)
                ASSERT_NE(qor_obj_add_attribute(parent, t.c_str(), "v"), nullptr) << t;
            std::vector<std::string> keys = Keys(parent);
            ASSERT_EQ(keys.size(), c.tags.size()) << c.tags[0] << " attached=" << attached;
            for (const auto &k : c.keys) {
                // size_t(-1) stands for the last position, so long lists need not repeat their
                // size.
                size_t at = k.first == size_t(-1) ? keys.size() - 1 : k.first;
                EXPECT_EQ(keys[at], k.second) << c.tags[0] << " #" << at << " attached=" << attached;
                // Iteration and lookup by key must agree, also after the table has grown.
                EXPECT_NE(qor_obj_get_child(parent, k.second.c_str()), nullptr) << k.second;
            }
            if (db)
                qor_objdb_destruct(db, true);
            else
                EXPECT_EQ(qor_obj_delete_child(root, "p"), 0);
        }
    }
}

TEST_F(ObjTree, LookupIterationByTagAndNumbers) {
    qor_obj_add_attribute(root, "a", "1");
    qor_obj_add_attribute(root, "ab", "skip");
    qor_obj_add_attribute(root, "a", "2");
    qor_obj_add_attribute(root, "n", "12abc");
    qor_obj_add_attribute(root, "a", "3");
    EXPECT_STREQ(qor_obj_get_child_value(root, "a", nullptr), "1");
    // "ab" is a different tag and uses no number, so the third "a" is a___1.
    EXPECT_STREQ(qor_obj_get_child_value(root, "a___1", nullptr), "3");
    EXPECT_STREQ(qor_obj_get_child_value(root, "zz", "def"), "def");
    // Leading digits are read and the rest ignored; the default applies only when the child is
    // missing.
    EXPECT_EQ(qor_obj_get_child_int(root, "n", -5), 12);
    EXPECT_EQ(qor_obj_get_child_int(root, "missing", -5), -5);
    // Counts by prefix, so "ab" is included with the three "a" children. The iteration below
    // matches the tag exactly and leaves it out.
    EXPECT_EQ(qor_obj_count_tags_matching(root, "a"), 4);

    qor_obj_iter *it = qor_obj_iter_construct(root);
    std::string seen;
    qor_obj *child = nullptr;
    while (qor_obj_iter_next_by_tag(it, "a", &child) == 0)
        seen += qor_obj_get_name(child);
    qor_obj_iter_destruct(it);
    EXPECT_EQ(seen, "123");
}

TEST_F(ObjTree, DeleteReleasesSubtreeAndCounterNeverGoesBack) {
    qor_obj *a = qor_obj_add_tag(root, "a");
    qor_obj_add_attribute(a, "deep", "v");
    qor_obj_add_attribute(root, "a", "dup");        // a___0
    EXPECT_EQ(qor_obj_delete_child(root, "a"), 0);  // whole subtree released
    // The bare key is gone and a___0 does not stand in for it.
    EXPECT_EQ(qor_obj_delete_child(root, "a"), -1);
    qor_obj_add_attribute(root, "a", "again");  // "a" is free again
    qor_obj_add_attribute(root, "a", "clash");  // next number, not a___0
    EXPECT_EQ(Keys(root), (std::vector<std::string>{"a___0", "a", "a___1"}));
    // Deletes by the child's name, "clash", and not by its key, which is a___1.
    EXPECT_EQ(qor_obj_delete_member(root, "clash"), 0);
    EXPECT_EQ(qor_obj_get_child_count(root), 2u);
}

TEST_F(ObjTree, SharedChildSurvivesFirstParentAndTagLimit) {
    qor_obj *p1 = qor_obj_add_tag(root, "p1");
    qor_obj *p2 = qor_obj_add_tag(root, "p2");
    qor_obj *shared = qor_obj_construct(alloc, p1, "s", QOR_OBJ_NO_ID, "s");
    ASSERT_NE(qor_obj_insert_back(p1, "s", shared), nullptr);
    ASSERT_NE(qor_obj_insert_back(p2, "s", shared), nullptr);
    // Each insertion counts as one reference. Deleting p1 drops one, and the child lives on under
    // p2.
    EXPECT_EQ(qor_obj_get_refcount(shared), 2);
    EXPECT_EQ(qor_obj_delete_child(root, "p1"), 0);
    EXPECT_STREQ(qor_obj_get_child_value(p2, "s", nullptr), "s");

    std::string tag127(127, 't'), tag128(128, 't');
    qor_obj *ok = qor_obj_construct(alloc, root, nullptr, QOR_OBJ_NO_ID, tag127.c_str());
    ASSERT_NE(ok, nullptr);
    // Never inserted into the tree, so nothing else would release it and the block counts in
    // TearDown would differ.
    qor_obj_destruct(ok);
    // 127 characters is the longest tag accepted; one more gives null.
    EXPECT_EQ(qor_obj_construct(alloc, root, nullptr, QOR_OBJ_NO_ID, tag128.c_str()), nullptr);
}

TEST_F(ObjTree, AttributesPathsAndOrderModes) {
    EXPECT_EQ(qor_obj_get_attribute_count(root), 0u);
    EXPECT_EQ(qor_obj_set_attribute(root, "k", "1"), 0);
    // Setting an existing key replaces its value instead of adding a numbered repeat, so the count
    // stays 1.
    EXPECT_EQ(qor_obj_set_attribute(root, "k", "2"), 0);
    EXPECT_STREQ(qor_obj_get_attribute(root, "k"), "2");
    EXPECT_EQ(qor_obj_get_attribute_count(root), 1u);

    qor_obj *s = qor_obj_add_tag(root, "sec");
    qor_obj_add_attribute(s, "v", "value");
    qor_obj_add_attribute_front(s, "first", "f");
    qor_obj_insert_after(s, "mid", qor_obj_construct(alloc, s, "m", QOR_OBJ_NO_ID, "mid"), "first");
    EXPECT_EQ(Keys(s), (std::vector<std::string>{"first", "mid", "v"}));
    // The leading slash and the doubled one are ignored when the path is followed.
    EXPECT_STREQ(qor_obj_get_xpath_value_string(root, "/sec//v"), "value");
    EXPECT_EQ(qor_obj_get_xpath_value_string(root, "sec/none"), nullptr);
    char path[1024];
    // The path is built from names, not keys: the child under key "v" was added with the value
    // "value", so that is what appears.
    EXPECT_STREQ(qor_obj_get_xpath(qor_obj_get_child(s, "v"), path), "r/sec/value/");

    char out[8];
    // Named entities are decoded while numeric ones stay as they are. The result takes 6
    // characters and a NUL, which fits in 8 bytes; the ten characters below do not fit and give
    // null.
    EXPECT_STREQ(qor_obj_xml_decode_entities("&lt;&#65;", out, sizeof(out)), "<&#65;");
    EXPECT_EQ(qor_obj_xml_decode_entities("0123456789", out, sizeof(out)), nullptr);
}

// The text of an "https-request" node is wiped with random bytes before it is
// released; the release still counts the whole block (a NUL among the random
// bytes once made it short).
TEST_F(ObjTree, WipedRequestTextIsReleasedWhole) {
    // The check itself is the comparison of block counts in TearDown; the sizes run from a single
    // byte to several thousand.
    for (size_t n : {size_t(1), size_t(81), size_t(4000)})
        ASSERT_NE(qor_obj_add_attribute(root, "https-request", std::string(n, 'x').c_str()), nullptr);
}

TEST(Vector, AddAtRemoveUnique) {
    qor_vector *v = qor_vector_construct(nullptr, sizeof(int), 0);
    ASSERT_NE(v, nullptr);
    // A requested capacity of 0 gets the default of 5.
    EXPECT_EQ(v->capacity, 5u);
    for (int x : {3, 1, 3, 2})
        ASSERT_EQ(qor_vector_add(v, &x), 0);
    int nine = 9;
    // Positions 4 to 6 are filled with zeros, giving 3, 1, 3, 2, 0, 0, 0, 9.
    ASSERT_EQ(qor_vector_add_at(v, &nine, 7), 0);  // beyond the end: grows, count = 8
    EXPECT_EQ(v->count, 8u);
    EXPECT_EQ(qor_vector_remove_at(v, 7), 0);
    // After the removal the count is 7, so index 7 is just past the end; set_at does not grow the
    // vector as add_at does.
    EXPECT_EQ(qor_vector_set_at(v, &nine, 7), -1);
    // Sorts 3, 1, 3, 2, 0, 0, 0 and drops equal neighbours, which leaves one zero and one 3.
    qor_vector_sort_unique(
        v,
        [](const void *a, const void *b) {
            return *static_cast<const int *>(a) - *static_cast<const int *>(b);
        },
        nullptr, nullptr);
    std::vector<int> got;
    for (uint32_t i = 0; i < v->count; ++i)
        got.push_back(*static_cast<int *>(qor_vector_at(v, i)));
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
    qor_vector_destruct(v);
}

}  // namespace
