// A list of text lines that log lines go into: a window's memo, or a log itself. The windows'
// memos implement it; the logs and the link only point at such lists and never own them.
#pragma once

#include <string>

class LogView {
public:
    virtual ~LogView() = default;

    // Appends a line (it may hold line breaks) and returns its index.
    virtual int Add(const std::string& S) = 0;
    virtual void Delete(int Index) = 0;
    virtual std::string Get(int Index) const = 0;
    virtual void Put(int Index, const std::string& S) = 0;
    virtual int GetCount() const = 0;
};
