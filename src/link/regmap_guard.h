// Whoever sets the register map for a snapshot (a writer of scripts, a reader of a unit's
// snapshots) leaves the connected sensor's map in place when it ends, however it ends.
#pragma once

#include <map>
#include <string_view>

#include "link/regmap.h"

class RegmapGuard {
public:
    RegmapGuard() {
        for (auto name : regmap::names()) saved_[name] = *regmap::find(name);
    }
    ~RegmapGuard() {
        for (const auto& [name, value] : saved_) *regmap::find(name) = value;
    }
    RegmapGuard(const RegmapGuard&) = delete;
    RegmapGuard& operator=(const RegmapGuard&) = delete;

private:
    std::map<std::string_view, int> saved_;
};
