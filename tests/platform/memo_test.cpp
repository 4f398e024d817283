/*
 * Checks TMemo as a list of log lines. Add returns the index of its first new line and splits CRLF
 * text into separate lines. Put and Delete ignore indexes out of range, Get returns an empty
 * string for them, and Clear leaves no line behind.
 */
#include <gtest/gtest.h>

#include "common/memo_reader.h"
#include "platform/ui/memo_lines.h"

namespace {

TEST(Memo, KeepsLinesAsALogWritesThem) {
    TMemo m;
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Add(""), 0) << "an empty first line is a line";
    EXPECT_EQ(m.Add("a"), 1);
    EXPECT_EQ(m.Add("b\r\nc"), 2);
    EXPECT_EQ(memoLines(m), (std::vector<std::string>{"", "a", "b", "c"}));
    m.Put(1, "A");
    m.Delete(0);
    EXPECT_EQ(memoLines(m), (std::vector<std::string>{"A", "b", "c"}));
    m.Delete(2);
    EXPECT_EQ(memoLines(m), (std::vector<std::string>{"A", "b"}));
    m.Delete(5);
    m.Put(-1, "x");
    EXPECT_EQ(m.Get(9), "");
    m.Delete(1);
    m.Delete(0);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Add("again"), 0);
    m.Add("more");
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0) << "no empty line left behind";
    EXPECT_EQ(m.Add("fresh"), 0);
    EXPECT_EQ(memoLines(m), (std::vector<std::string>{"fresh"}));
}

}  // namespace
