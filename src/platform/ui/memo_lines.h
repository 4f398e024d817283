// A read-only text memo whose lines a log writes into: the main window's log memo and the memos
// of the factory windows.
#pragma once

#include <QPlainTextEdit>

#include "platform/log_view.h"

class TMemo : public QPlainTextEdit, public LogView {
public:
    explicit TMemo(QWidget* parent = nullptr);

    int Add(const std::string& S) override;
    void Delete(int Index) override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    int GetCount() const override;
    // Every line out.
    void Clear();

private:
    bool hasLines_ = false;
    bool followsNewest_ = true;  // the view is at the newest line
};
