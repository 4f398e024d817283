// The one-value parameter editor: one number, applied as the monitor's chosen kind says: to a
// sensor register (and the sensor's five per-mode records), to the snapshot on show (written
// back to its file), or to the view's vertical scale.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QLineEdit;

// The editor's decimal mark: '.' when "0.1" reads as a number not above 1 under the system's
// number settings, else ','.
extern char setparam_mark;

// Results of SetParamValue.
namespace setparam {
constexpr int kDone = 0;
constexpr int kLinkError = 1;
// The value was refused with a message: the editor stays open for another value.
constexpr int kRefused = 2;
}  // namespace setparam

// Applies value v of kind (the monitor's WriteParamType).
int SetParamValue(int kind, double value);
// The present value of kind as text; empty when there is none, "-1" when the sensor did not
// answer.
void GetParamValue(int kind, std::string& text);
// The caption of a kind; empty for a kind the editor does not know.
const char* setParamCaption(int kind);

class TfmSetParam : public platform::Form {
public:
    explicit TfmSetParam(QWidget* parent = nullptr);

    void FormShow();
    // key: the typed character; set to 0 when it is dropped, changed when it becomes another.
    void Edit1KeyPress(QChar& key);

    QLineEdit* Edit1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern platform::LazyWindow<TfmSetParam> fmSetParam;
