// The process-wide gateway list: searches, queries, replacement and the
// record helpers, then readers and writers at once (run under the sanitizer
// builds to catch races and use-after-free).
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QorManualGateways.h"
#include "QorStringUtils.h"

namespace {

// A gateway record in plain form. A hipCount of 0 is not the same as -1: 0 attaches a response
// without entries, -1 attaches none.
struct Row {
    const char *gateway;
    const char *description;
    bool manual;
    int priority;
    bool tunnel;
    int hipCount;  // -1: no HIP response
};

// Turns the rows into a linked list and returns its first record, or null for no rows. The tests
// hand the result to SetGatewayList and do not free it themselves.
QorGatewayRecord *Build(const std::vector<Row> &specs) {
    QorGatewayRecord *head = nullptr;
    // Built back to front so the list keeps the given order.
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
        QorGatewayRecord *r = qor_gateway_record_new();
        strlcpy(r->gateway, it->gateway, sizeof(r->gateway));
        strlcpy(r->description, it->description, sizeof(r->description));
        r->manual = it->manual;
        r->priority = it->priority;
        r->tunnel = it->tunnel;
        if (it->hipCount >= 0)
            r->hipResponse = qor_hip_response_new(it->hipCount);
        // With rows East and West, West is made first and points to null; East is made next,
        // points to West and is returned.
        r->next = head;
        head = r;
    }
    return head;
}

// The list is shared by the whole process, so records left by one test would show up in the next.
// Clear keeps the stored count, so a test has to set a list before it checks that count.
class GatewaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = CQorManualGateways::GetInstance();
        list_->Clear();
    }
    void TearDown() override { list_->Clear(); }
    CQorManualGateways *list_ = nullptr;
};

TEST_F(GatewaysTest, SingleInstanceAcrossThreads) {
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start, so it never moves in memory and each
    // thread can write its own slot without a lock. The slots are read after the joins.
    std::vector<CQorManualGateways *> seen(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = CQorManualGateways::GetInstance(); });
    for (auto &t : threads)
        t.join();
    for (CQorManualGateways *p : seen)
        EXPECT_EQ(p, list_);
}

TEST_F(GatewaysTest, SearchesAndQueries) {
    EXPECT_EQ(list_->GetCount(), 0);
    EXPECT_TRUE(list_->HasNoManualGateway());
    // An empty list has no manual gateway, yet it does not count as "all manual" either.
    EXPECT_FALSE(list_->AllManualWithoutPriority());
    EXPECT_TRUE(list_->GetTunnelGatewayDescription().IsEmpty());

    list_->SetGatewayList(Build({
        {"gw1.example.com", "East", true, 0, false, 2},
        {"gw2.example.com", "West", true, 1, true, -1},
        {"gw3.example.com", "North", false, -1, true, 3},
    }));
    EXPECT_EQ(list_->GetCount(), 3);
    EXPECT_EQ(list_->GetStoredCount(), 3);
    // East brings 2 and North 3; West has no response and adds nothing.
    EXPECT_EQ(list_->GetHipNotificationCount(), 5);

    struct Case {
        const char *name;
        int position;
        bool lookup;
    } cases[] = {
        {"gw1.example.com", 0, true},  {"EAST", 0, true},      {"west", 1, false},  // manual, but priority 1
        {"North", 2, false},                                                        // not manual
        {"GW3.EXAMPLE.COM", 2, false}, {"nowhere", -1, false}, {"", -1, false},
    };
    // A name may match the gateway or the description in any letter case, and FindGateway gives
    // the position from 0. LookupGateway is stricter: West is found at 1 but fails the lookup
    // because its priority is 1.
    for (const Case &c : cases) {
        EXPECT_EQ(list_->FindGateway(c.name), c.position) << c.name;
        EXPECT_EQ(list_->LookupGateway(c.name), c.lookup) << c.name;
    }
    EXPECT_EQ(list_->FindGateway(nullptr), -1);
    // Searching leaves every record in place.
    EXPECT_EQ(list_->GetCount(), 3);
    EXPECT_FALSE(list_->HasNoManualGateway());
    EXPECT_FALSE(list_->AllManualWithoutPriority());
    // West and North both have a tunnel; the first in list order gives the description.
    EXPECT_STREQ(list_->GetTunnelGatewayDescription(), "West");

    list_->SetGatewayList(Build({{"a", "A", true, 0, false, -1}, {"b", "B", true, 0, false, 0}}));
    EXPECT_TRUE(list_->AllManualWithoutPriority());
    EXPECT_EQ(list_->GetHipNotificationCount(), 0);
    EXPECT_EQ(list_->GetCount(), 2);

    // An empty list leaves the stored count as it was.
    list_->Clear();
    EXPECT_EQ(list_->GetCount(), 0);
    EXPECT_EQ(list_->GetStoredCount(), 2);
}

TEST_F(GatewaysTest, UnterminatedFieldNeverMatches) {
    QorGatewayRecord *r = qor_gateway_record_new();
    // The field is filled to its last byte with no terminating zero. A search for the same
    // characters must not match, and the description read back must stop at the size of the field.
    memset(r->description, 'x', sizeof(r->description));
    strlcpy(r->gateway, "gw", sizeof(r->gateway));
    r->tunnel = true;
    list_->SetGatewayList(r);
    std::string longName(sizeof(r->description), 'x');
    EXPECT_EQ(list_->FindGateway(longName.c_str()), -1);
    EXPECT_EQ(list_->GetTunnelGatewayDescription().GetLength(), static_cast<int>(sizeof(r->description)));
}

TEST_F(GatewaysTest, HipResponseHelpers) {
    // Zero is a valid count: the response exists, its entries are null and it can be freed. One
    // above the maximum gives null instead.
    QorHipResponse *empty = qor_hip_response_new(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->entries, nullptr);
    qor_hip_response_free(empty);
    EXPECT_EQ(qor_hip_response_new(QOR_HIP_MAX_ENTRIES + 1), nullptr);
    QorHipResponse *three = qor_hip_response_new(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->count, 3);
    EXPECT_EQ(three->entries[2].name[0], '\0');
    qor_hip_response_free(three);
}

TEST_F(GatewaysTest, ConcurrentReadersAndWriter) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // A complete list has two records and 1 + 2 = 3 HIP entries, a cleared one has none. A
            // reader that sees another number has caught a half-replaced list.
            list_->SetGatewayList(Build({
                {"gw1", "East", true, 0, false, 1},
                {"gw2", "West", false, -1, true, 2},
            }));
            list_->SetListOwner("portal.example.com", "alice");
            list_->SetSelectedGateway(i % 2 ? "gw1" : "gw2");
            if (i % 7 == 0)
                list_->Clear();
        }
        stop = true;
    });
    auto reader = [&] {
        while (!stop) {
            // The checks stand alone, because the writer may swap the list between two calls: a
            // count of 2 may be followed by a HIP count of 0.
            int n = list_->GetCount();
            EXPECT_TRUE(n == 0 || n == 2);
            int hip = list_->GetHipNotificationCount();
            EXPECT_TRUE(hip == 0 || hip == 3);
            list_->FindGateway("west");
            list_->LookupGateway("East");
            CString d = list_->GetTunnelGatewayDescription();
            EXPECT_TRUE(d.IsEmpty() || d == "West");
            CString g = list_->GetSelectedGateway();
            EXPECT_TRUE(g.IsEmpty() || g == "gw1" || g == "gw2");
            // The parser's way: walk the records under the lock.
            list_->Lock();
            for (QorGatewayRecord *r = list_->m_pGateways; r; r = r->next)
                EXPECT_NE(r->gateway[0], '\0');
            list_->Unlock();
        }
    };
    std::thread r1(reader), r2(reader);
    // The writer is joined first, since its last act sets the flag that ends both reader loops.
    writer.join();
    r1.join();
    r2.join();
}

}  // namespace
