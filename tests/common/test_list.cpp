// Intrusive node lists, plain and locked.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qor_list.h"

namespace {

// Checks an intrusive doubly linked list, where the links sit in the element itself: Item derives
// from CQorNode and adds a name to tell nodes apart. order() turns a list into a string of names
// and checks both directions and the count on the way, so one comparison covers the whole
// structure. Tests that only unlink use nodes on the stack; those where nodes get deleted allocate
// them.
struct Item : CQorNode {
    explicit Item(char n, std::string *log = nullptr) : name(n), deleted(log) {}
    // Overrides a virtual destructor, so deleting through a CQorNode pointer arrives here and the
    // string records the order of deletion.
    ~Item() override {
        if (deleted)
            *deleted += name;
    }
    char name;
    std::string *deleted;
};

// Walks both directions and checks they agree with the count.
std::string order(const qor_node_list &l) {
    std::string fwd, back;
    for (CQorNode *n = l.first; n; n = n->m_pNext)
        fwd += static_cast<Item *>(n)->name;
    // Names go in at the front, so a backward walk spells the list forwards and can be compared as
    // it is.
    for (CQorNode *n = l.last; n; n = n->m_pPrev)
        back.insert(back.begin(), static_cast<Item *>(n)->name);
    EXPECT_EQ(fwd, back);
    EXPECT_EQ(fwd.size(), l.count);
    return fwd;
}

char name_of(CQorNode *n) {
    return n ? static_cast<Item *>(n)->name : '-';
}

TEST(NodeList, PushBackPopFront) {
    Item a('a'), b('b'), c('c');
    qor_node_list l;
    qor_node_list_init(&l);
    qor_node_list_push_back(&l, &a);
    qor_node_list_push_back(&l, &b);
    qor_node_list_push_back(&l, &c);
    EXPECT_EQ(order(l), "abc");
    std::string popped;
    // One pop more than there are nodes: the fourth returns null, which name_of shows as '-'.
    for (int i = 0; i < 4; ++i)
        popped += name_of(qor_node_list_pop_front(&l));
    EXPECT_EQ(popped, "abc-");
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.last, nullptr);
    // a was followed by b; a popped node must not keep a link into the list.
    EXPECT_EQ(a.m_pNext, nullptr);
}

TEST(NodeList, InsertAtEndsAndMiddle) {
    Item a('a'), b('b'), c('c'), d('d'), e('e');
    qor_node_list l;
    qor_node_list_init(&l);
    qor_node_list_push_front(&l, &c);         // c
    qor_node_list_insert_before(&l, &a, &c);  // ac, a first
    qor_node_list_insert_after(&l, &e, &c);   // ace, e last
    qor_node_list_insert_after(&l, &b, &a);   // abce
    qor_node_list_insert_before(&l, &d, &e);  // abcde
    EXPECT_EQ(order(l), "abcde");
    EXPECT_EQ(name_of(l.first), 'a');
    EXPECT_EQ(name_of(l.last), 'e');
    EXPECT_EQ(name_of(qor_node_list_pop_back(&l)), 'e');
    EXPECT_EQ(l.last->m_pNext, nullptr);
    EXPECT_EQ(order(l), "abcd");
}

TEST(NodeList, Remove) {
    struct Case {
        const char *remove;
        const char *left;
    } cases[] = {{"a", "bc"}, {"b", "ac"}, {"c", "ab"}, {"abc", ""}};
    for (const Case &c : cases) {
        Item items[3] = {Item('a'), Item('b'), Item('c')};
        qor_node_list l;
        qor_node_list_init(&l);
        for (Item &i : items)
            qor_node_list_push_back(&l, &i);
        // Each letter picks its node by distance from 'a', so "abc" takes out all three and leaves
        // the list empty.
        for (const char *p = c.remove; *p; ++p)
            EXPECT_TRUE(qor_node_list_remove(&l, &items[*p - 'a'])) << c.remove;
        EXPECT_EQ(order(l), c.left) << c.remove;
        if (l.count == 0) {
            EXPECT_EQ(l.first, nullptr);
            EXPECT_EQ(l.last, nullptr);
        }
    }
}

TEST(NodeList, RemoveOfNodeNotInListChangesNothing) {
    Item a('a'), stray('s');
    qor_node_list l;
    qor_node_list_init(&l);
    qor_node_list_push_back(&l, &a);
    EXPECT_FALSE(qor_node_list_remove(&l, &stray));
    EXPECT_FALSE(qor_node_list_remove(&l, nullptr));
    EXPECT_EQ(order(l), "a");
    qor_node_list empty;
    qor_node_list_init(&empty);
    // a is linked, but in the other list.
    EXPECT_FALSE(qor_node_list_remove(&empty, &a));
    EXPECT_EQ(empty.count, 0u);
}

TEST(NodeList, DeleteAllDeletesFromTheLast) {
    std::string deleted;
    qor_node_list l;
    qor_node_list_init(&l);
    // qor_node_list_delete_all deletes the nodes, so they must come from new.
    for (char n : {'a', 'b', 'c'})
        qor_node_list_push_back(&l, new Item(n, &deleted));
    qor_node_list_delete_all(&l);
    EXPECT_EQ(deleted, "cba");
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.first, nullptr);
}

TEST(LockedNodeList, ConcurrentPushAndPop) {
    qor_node_list l;
    qor_node_list_construct_locked(&l);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&l] {
            // Each thread pushes 1000 and pops 500, so 4 times 500 remain, 2000. A pop never meets
            // an empty list, since each thread has pushed more than it popped; the node may be
            // another thread's, and after the pop only this thread holds it.
            for (int i = 0; i < 1000; ++i) {
                qor_node_list_push_back_locked(&l, new Item('x'));
                if (i % 2)
                    delete qor_node_list_pop_front_locked(&l);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(l.count, 2000u);
    size_t walked = 0;
    for (CQorNode *n = l.first; n; n = n->m_pNext)
        ++walked;
    EXPECT_EQ(walked, 2000u);
    qor_node_list_destroy_locked(&l);
    EXPECT_EQ(l.count, 0u);
}

}  // namespace
