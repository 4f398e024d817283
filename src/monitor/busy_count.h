// The monitor's busy counter (`fl_mu` and its kin) raised for the length of a scope, so that every
// way out of a handler lowers it again.
#pragma once

class BusyCount {
public:
    explicit BusyCount(int& count) : count_(count) { ++count_; }
    ~BusyCount() { --count_; }
    BusyCount(const BusyCount&) = delete;
    BusyCount& operator=(const BusyCount&) = delete;

private:
    int& count_;
};
