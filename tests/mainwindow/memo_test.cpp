/*
 * TMemo keeps its lines as a list. Add returns the index of the first line it adds and splits text
 * at CR LF, so "b\r\nc" becomes two lines. Put, Delete and Get ignore an index outside the list,
 * and Get then returns an empty string.
 */
#include <gtest/gtest.h>

#include "mainwindow/memo_lines.h"

namespace {

std::vector<std::string> lines(const TMemo& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.GetCount(); ++i) out.push_back(m.Get(i));
    return out;
}

TEST(Memo, KeepsLinesAsALogWritesThem) {
    TMemo m;
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Add(""), 0) << "an empty first line is a line";
    EXPECT_EQ(m.Add("a"), 1);
    EXPECT_EQ(m.Add("b\r\nc"), 2);
    EXPECT_EQ(lines(m), (std::vector<std::string>{"", "a", "b", "c"}));
    m.Put(1, "A");
    m.Delete(0);
    EXPECT_EQ(lines(m), (std::vector<std::string>{"A", "b", "c"}));
    m.Delete(2);
    EXPECT_EQ(lines(m), (std::vector<std::string>{"A", "b"}));
    // Delete(5) and Put(-1) are out of range and change nothing; Get(9) returns an empty string.
    m.Delete(5);
    m.Put(-1, "x");
    EXPECT_EQ(m.Get(9), "");
    m.Delete(1);
    m.Delete(0);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.Add("again"), 0);
}

}  // namespace
