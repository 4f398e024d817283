// The request queue without a port: ids, refusals, the turn table (rebuild orders and urgent
// placement), purge, the id operations and the found-device list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/tcol.h"
#include "platform/dialogs.h"

namespace {

// A link with no port: the tests drive the schedule themselves, as the polling thread would.
class Queue : public ::testing::Test {
protected:
    // Cyclic reads, one per priority, named A, B, C ... in the order they were queued.
    void cyclic(const std::vector<int>& priorities) {
        // Each request gets register address 100 plus the number of names so far, so every queued
        // read is distinct; name() then gives it the next letter.
        for (int p : priorities) name(link.r(1, 100 + static_cast<int>(names.size()), 1, p, 0, 0));
    }
    std::int64_t name(std::int64_t id) {
        // Under C++17 the right side of the assignment is evaluated before names[id] inserts, so
        // the first id gets 'A', the second 'B', and so on.
        names[id] = static_cast<char>('A' + names.size());
        return id;
    }
    std::string turnText() {
        std::string s;
        // Only the first count1 entries are the live table. An id with no letter, such as a stale
        // one, shows as '?'.
        for (int i = 0; i < link.count1; ++i) {
            const auto it = names.find(link.turn[static_cast<std::size_t>(i)]);
            s += it == names.end() ? '?' : it->second;
        }
        return s;
    }
    std::string rebuilt() {
        // Stores the entry count that rebuild() returns as the live length and restarts the step
        // at position 0, as a new turn would.
        link.count1 = link.rebuild();
        link.nturn = 0;
        return turnText();
    }

    tcol link{0, 8, 2, 2, 0, 131};
    std::map<std::int64_t, char> names;
};

// A lower priority number gives more entries per turn. For example, {1, 3} yields A three times
// and then B once. Priority 5 against 2 counts as 5 div 2 = 2, giving "AAB".
TEST_F(Queue, RebuildWeightsRequestsByPriority) {
    const struct {
        std::vector<int> priorities;
        const char* order;
    } cases[] = {
        {{1}, "A"},
        {{1, 1}, "AB"},
        {{1, 2}, "AAB"},
        {{1, 3}, "AAAB"},
        {{3, 1}, "BBBA"},
        {{1, 10}, "AAAAAAAAAAB"},
        {{1, 2, 4}, "AABAABAAC"},
        {{1, 2, 2}, "AABAAC"},
        {{1, 2, 6}, "AABAABAABAAC"},
        {{2, 5}, "AAB"},  // 5 div 2
        {{11, 0}, ""},    // outside 1..10, and an urgent one without attempts that was already sent
    };
    // Items and names are cleared for each case, so letters restart at A and no request carries
    // over.
    for (const auto& c : cases) {
        link.items.clear();
        names.clear();
        cyclic(c.priorities);
        for (auto& it : link.items)
            if (it->prior == 0) it->life = 0;  // as its one send leaves it
        EXPECT_EQ(rebuilt(), c.order) << "priorities " << ::testing::PrintToString(c.priorities);
    }
}

// The urgent request's three attempts take three adjacent entries ahead of the cyclic read, giving
// "BBB" before "A".
TEST_F(Queue, RebuildPutsUrgentRequestsFirstWithTheirAttemptsBackToBack) {
    cyclic({1});
    name(link.r(1, 5, 1, 0, 3, 0));
    EXPECT_EQ(rebuilt(), "BBBA");
}

// Ten urgent requests of 100 attempts each ask for 1000 entries. The 200 priority-1 reads plus a
// priority-10 one ask for well over the cap. Both cases must stop at kRebuildMax.
TEST_F(Queue, RebuildStopsAt901Entries) {
    for (int i = 0; i < 10; ++i) link.r(1, i, 1, 0, 100, 0);
    EXPECT_EQ(link.rebuild(), kRebuildMax);
    link.items.clear();
    for (int i = 0; i < 200; ++i) link.r(1, i, 1, 1, 0, 0);
    link.r(1, 300, 1, 10, 0, 0);
    EXPECT_EQ(link.rebuild(), kRebuildMax) << "200 requests ten times each";
}

TEST_F(Queue, UrgentRequestOnAnIdleLinkWaitsForTheNextRebuild) {
    const std::int64_t id = name(link.r(1, 5, 1, 0, 3, 0));
    // With count1 at 0 there is no position to insert into, so placement is skipped until
    // rebuild() runs.
    EXPECT_EQ(link.count1, 0) << "nothing is placed while the table is empty";
    EXPECT_EQ(rebuilt(), "AAA");
    EXPECT_EQ(link.items[0]->ind1, id);
}

TEST_F(Queue, UrgentRequestWithoutAttemptCountStillGetsOneSend) {
    // Queued on an idle link it was never placed; without an entry its wait would never end.
    name(link.r(1, 5, 1, 0, 0, 0));
    EXPECT_EQ(rebuilt(), "A");
    // Sent once: the attempt is counted off and a later rebuild gives it nothing more.
    link.items[0]->number = 1;
    link.items[0]->life = 0;
    EXPECT_EQ(rebuilt(), "");
}

// Urgent placement uses nturn as the current position and is checked after each insertion without
// rebuilding.
TEST_F(Queue, UrgentPlacementGoesAfterTheUrgentEntriesAtThePosition) {
    cyclic({1, 1});
    ASSERT_EQ(rebuilt(), "AB");

    // A cyclic request is in flight at position 0: the urgent one takes its position (and the
    // step passes over that entry).
    name(link.r(1, 5, 1, 0, 1, 0));
    EXPECT_EQ(turnText(), "CAB");

    // Now the urgent one is in flight: the next urgent one queues behind it.
    name(link.r(1, 6, 1, 0, 2, 0));
    EXPECT_EQ(turnText(), "CDDAB");

    // Further on in the turn, earlier entries stay where they are.
    link.nturn = 4;
    name(link.r(1, 7, 1, 0, 1, 0));
    EXPECT_EQ(turnText(), "CDDAEB");
}

TEST_F(Queue, UrgentPlacementPassesOverEntriesOfDeletedRequests) {
    const std::int64_t urgent = name(link.r(1, 5, 1, 0, 1, 0));
    cyclic({1});
    // The urgent A was queued first, so rebuild puts its entry at position 0.
    ASSERT_EQ(rebuilt(), "AB");
    link.items[0]->fl_Stop = 1;
    // After purge the stopped request is gone from items, but its id still sits in turn and still
    // maps to A in names.
    link.purge();
    ASSERT_EQ(link.getind(urgent), -1);
    name(link.r(1, 6, 1, 0, 1, 0));
    // The new urgent C lands after the stale A entry, the same way it would after a live urgent
    // one.
    EXPECT_EQ(turnText(), "ACB");
}

TEST_F(Queue, AFullTurnTableCutsOrRefusesUrgentRequests) {
    cyclic({1});
    ASSERT_EQ(rebuilt(), "A");
    // Two free slots are left, so a five-attempt urgent request can only get two entries.
    link.count1 = kTurnSize - 2;  // the rest repeats A
    for (int i = 1; i < link.count1; ++i) link.turn[static_cast<std::size_t>(i)] = link.turn[0];

    const std::int64_t cut = link.r(1, 5, 1, 0, 5, 0);
    ASSERT_NE(cut, 0);
    const titem& it = *link.items[static_cast<std::size_t>(link.getind(cut))];
    EXPECT_EQ(it.life, 2);
    EXPECT_EQ(it.time, 2) << "the attempts that have an entry, so the request still finishes";
    EXPECT_EQ(link.count1, kTurnSize);
    EXPECT_EQ(link.r(1, 5, 1, 0, 1, 0), 0) << "no room left";
    EXPECT_EQ(link.w(1, 5, 0, nullptr, 0, 1, 0), 0);
    EXPECT_NE(link.r(1, 5, 1, 1, 0, 0), 0) << "a cyclic request waits for the next rebuild";
}

// Every creator draws from the same counter. It wraps from 1000000000 back to 1, and id 0 is never
// found.
TEST_F(Queue, IdsStartAtTwoAndWrapAfterOneBillion) {
    EXPECT_EQ(link.r(1, 5, 1, 1, 0, 0), 2);
    EXPECT_EQ(link.rsig(1, 5, 1, 0, 0), 3);
    link.ind_current = 1000000000 - 1;
    EXPECT_EQ(link.rspec8(1, 5, 1, 0, 0), 1000000000);
    EXPECT_EQ(link.rsled(1, 5, 1, 0, 0), 1);
    EXPECT_EQ(link.getind(0), -1);
}

TEST_F(Queue, CreatorsFillTheRequest) {
    const std::uint16_t words[] = {7, 8, 9};
    struct Case {
        const char* what;
        std::int64_t id;
        int nk, nd, adr, nreg, prior, time, msg, life;
    };
    // The initializer calls each creator in order, so the ids grow down the list. The nk column
    // shows the code each creator sets: 3, 16, 33, 0 and 128.
    const Case cases[] = {
        {"read", link.r(4, 319, 2, 3, 0, 1025), 3, 4, 319, 2, 3, 0, 1025, 1},
        {"write", link.w(4, 93, 3, words, 0, 5, 0), 16, 4, 93, 3, 0, 5, 0, 5},
        {"signal", link.rsig(4, 6, 2, 0, 1030), 33, 4, 0, 0, 2, 0, 1030, 1},
        {"HART 0 outside 0..63", link.rh0(70), 0, 0, 0, 35, 0, 1, 0, 1},
        {"HART 0", link.rh0(63), 0, 63, 0, 35, 0, 1, 0, 1},
        {"HART 128", link.wh128(0x0711, 0x1234), 128, 0, 0x0711, 20, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        const int i = link.getind(c.id);
        ASSERT_GE(i, 0) << c.what;
        const titem& it = *link.items[static_cast<std::size_t>(i)];
        EXPECT_EQ(it.nk, c.nk) << c.what;
        EXPECT_EQ(it.nd, c.nd) << c.what;
        EXPECT_EQ(it.adr, c.adr) << c.what;
        EXPECT_EQ(it.nreg, c.nreg) << c.what;
        EXPECT_EQ(it.prior, c.prior) << c.what;
        EXPECT_EQ(it.time, c.time) << c.what;
        EXPECT_EQ(it.msg, c.msg) << c.what;
        EXPECT_EQ(it.life, c.life) << c.what;
        EXPECT_EQ(it.fl_rezdop, rezstatus::kPending) << c.what;
    }
    // Only the three given words are copied into the write, so mas[3] keeps its zero.
    const titem& w = *link.items[static_cast<std::size_t>(link.getind(cases[1].id))];
    EXPECT_EQ(w.mas[2], 9);
    EXPECT_EQ(w.mas[3], 0);
    EXPECT_EQ(link.items[static_cast<std::size_t>(link.getind(cases[5].id))]->mas[0], 0x1234);
}

TEST_F(Queue, RequestsTheLinkCannotServeAreRefused) {
    const std::uint16_t words[kRequestWords] = {};
    EXPECT_NE(link.r(1, 0, kMaxReadRegisters, 1, 0, 0), 0);
    EXPECT_EQ(link.r(1, 0, kMaxReadRegisters + 1, 1, 0, 0), 0) << "its reply could never be accepted";
    EXPECT_EQ(link.r(1, 0, -1, 1, 0, 0), 0);
    EXPECT_NE(link.w(1, 0, kMaxWriteRegisters, words, 1, 0, 0), 0);
    EXPECT_EQ(link.w(1, 0, kMaxWriteRegisters + 1, words, 1, 0, 0), 0) << "the frame would not fit";
    EXPECT_EQ(link.w(1, 0, 2, nullptr, 1, 0, 0), 0);

    // Reads are still taken with the step at 700 and are refused from 701 on.
    link.nturn = 700;
    EXPECT_NE(link.r(1, 0, 1, 1, 0, 0), 0);
    link.nturn = 701;
    EXPECT_EQ(link.r(1, 0, 1, 1, 0, 0), 0) << "reads wait while the turn is that far on";
    EXPECT_NE(link.rsig(1, 5, 1, 0, 0), 0) << "only reads are refused";
}

// Purge removes a request once life is 0 and fl_read is set, or once fl_Stop is set. The survivors
// close up to indices 0 and 1 in their original order.
TEST_F(Queue, PurgeDropsHandedOutAndStoppedRequests) {
    const std::int64_t done = link.r(1, 1, 1, 0, 1, 0);
    const std::int64_t doneUnread = link.r(1, 2, 1, 0, 1, 0);
    const std::int64_t stopped = link.r(1, 3, 1, 1, 0, 0);
    const std::int64_t running = link.r(1, 4, 1, 1, 0, 0);
    for (std::int64_t id : {done, doneUnread})
        link.items[static_cast<std::size_t>(link.getind(id))]->life = 0;
    link.items[static_cast<std::size_t>(link.getind(done))]->fl_read = 1;
    link.items[static_cast<std::size_t>(link.getind(stopped))]->fl_Stop = 1;
    link.purge();
    EXPECT_EQ(link.getind(done), -1);
    EXPECT_EQ(link.getind(stopped), -1);
    EXPECT_EQ(link.getind(doneUnread), 0) << "its result has not been fetched";
    EXPECT_EQ(link.getind(running), 1);
}

TEST_F(Queue, IdOperations) {
    const std::int64_t id = link.rsig(1, 5, 1, 0, 0);
    // rsig was called with priority 1, so both out-of-range values must leave it at 1.
    link.SetPrior(id, 0);
    link.SetPrior(id, 11);
    EXPECT_EQ(link.items[0]->prior, 1) << "only 1..10 are taken";
    link.SetPrior(id, 10);
    EXPECT_EQ(link.items[0]->prior, 10);
    link.SetMasSig(id, 7);
    link.SetMasSp(id, 4);
    // 12 is rejected and 7 stays, as GetMasSig shows below.
    link.SetMasSig(id, 12);
    EXPECT_EQ(link.GetMasSig(id), 7);
    EXPECT_EQ(link.GetMasSp(id), 4);
    // An unknown id reads back as 0 instead of failing.
    EXPECT_EQ(link.GetMasSig(id + 100), 0);
    link.SetPrior(id + 100, 3);  // no such request: nothing happens

    link.periodmin(10);
    link.periodmax(250);
    EXPECT_EQ(link.periodmin(), 30) << "raised to the lower bound";
    EXPECT_EQ(link.periodmax(), 250);

    // Without a port, getrez, setadr and getadr all return -3 and leave rez empty. waitrez on an
    // empty pointer reports kPending.
    std::unique_ptr<trez> rez;
    EXPECT_EQ(link.getrez(id, rez), -3) << "no port, no thread";
    EXPECT_EQ(rez, nullptr);
    EXPECT_EQ(link.setadr(id, 5, 1), -3);
    EXPECT_EQ(link.getadr(id), -3);
    EXPECT_EQ(waitrez(rez, id), rezstatus::kPending) << "no result object was ever made";
}

TEST_F(Queue, FoundDevicesStaySortedAndCounted) {
    // The responder counts the beeps adddev triggers without any real sound being made.
    platform::DialogResponder responder;
    link.CleanDevList();
    // The duplicate 3 is ignored. The others are kept in ascending order, and the slot after the
    // last one holds 256.
    for (int a : {17, 3, 255, 3, 0}) link.adddev(static_cast<std::uint8_t>(a));
    EXPECT_EQ(link.kol, 4);
    EXPECT_EQ(link.devlist[0].nd, 0);
    EXPECT_EQ(link.devlist[1].nd, 3);
    EXPECT_EQ(link.devlist[2].nd, 17);
    EXPECT_EQ(link.devlist[3].nd, 255);
    EXPECT_EQ(link.devlist[4].nd, 256);
    EXPECT_GT(link.devlist[1].DTCon, 40000.0) << "entered with the date (days from 1899-12-30)";
    EXPECT_EQ(responder.beeps(), 0);

    // With fl_loop set, adding 9 a second time must not beep again.
    link.fl_loop = true;
    link.adddev(9);
    link.adddev(9);
    EXPECT_EQ(responder.beeps(), 1) << "a continuous search beeps for each new device only";

    // Deleting 3 shifts the later entries down. The freed last slot goes back to 256 with DTCon 0.
    link.deldev(3);
    EXPECT_EQ(link.kol, 4);
    EXPECT_EQ(link.devlist[1].nd, 9);
    EXPECT_EQ(link.devlist[4].nd, 256);
    EXPECT_EQ(link.devlist[4].DTCon, 0.0);
    link.CleanDevList();
    EXPECT_EQ(link.kol, 0);
    EXPECT_EQ(link.devlist[0].nd, 256);
}

}  // namespace
