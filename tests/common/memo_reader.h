// The lines of a window's log memo (or any list a log writes into), for tests to compare.
#pragma once

#include <string>
#include <vector>

#include "platform/log_view.h"

inline std::vector<std::string> memoLines(const LogView& memo) {
    std::vector<std::string> lines;
    for (int i = 0; i < memo.GetCount(); ++i) lines.push_back(memo.Get(i));
    return lines;
}
