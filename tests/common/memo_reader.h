// The lines of a window's log memo (or any list a log writes into), for tests to compare.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log_view.h"

inline std::vector<std::string> memoLines(const LogView& memo) {
    std::vector<std::string> lines;
    for (int i = 0; i < memo.GetCount(); ++i) lines.push_back(memo.Get(i));
    return lines;
}

// A list a log writes into, kept as a vector: the memo of a station without a window.
class VectorLog : public LogView {
public:
    std::vector<std::string> v;
    int Add(const std::string& S) override {
        v.push_back(S);
        return static_cast<int>(v.size()) - 1;
    }
    void Delete(int i) override { v.erase(v.begin() + i); }
    std::string Get(int i) const override { return v[static_cast<std::size_t>(i)]; }
    void Put(int i, const std::string& S) override { v[static_cast<std::size_t>(i)] = S; }
    int GetCount() const override { return static_cast<int>(v.size()); }
    bool has(const std::string& line) const { return std::find(v.begin(), v.end(), line) != v.end(); }
};
