// A run log held in a vector: the memo of a station without a window.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log_view.h"

namespace factorytest {

class Lines : public LogView {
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
    bool has(const std::string& s) const { return std::find(v.begin(), v.end(), s) != v.end(); }
};

}  // namespace factorytest
