// The program's secondary windows: top-level windows that are created once at start and then only
// shown and hidden, with the few calls every window of the program answers.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include "platform/ui/lazy_window.h"

namespace platform {

// Called first in a window's destructor: no handler of the window runs from then on. The window's
// handlers are connected to the signals of the window itself, of its controls and timers (and of
// the application); the controls go only after the window's own destructor has run, and a field
// that had the focus still reports its edit finished as it goes, which would call a handler of a
// window that is no longer one.
void disconnectHandlers(QObject* window);

class Form : public QDialog {
public:
    Form(const char* name, const QString& caption, QWidget* parent = nullptr);
    // Disconnects the window's handlers (disconnectHandlers); a window with a destructor of its own
    // does so first in it.
    ~Form() override;

    bool Showing() const { return isVisible(); }
    bool Visible() const { return isVisible(); }
    void Show();
    void Close() { close(); }
    // Runs the window modally; returns when it closes.
    int ShowModal() { return exec(); }
    void BringToFront();

    // Escape typed in one of the window's fields is the window's key, as it is anywhere else in
    // the window (a factory window: its close, which stops a run during one). Off, a field's key
    // filter is given Escape and may drop it, as a window that keeps Escape for a field wants.
    void setEscapeFromFields(bool on) { escapeFromFields_ = on; }
    bool escapeFromFields() const { return escapeFromFields_; }

protected:
    // Return or Enter in a text field confirms that field (its own signals say it was finished)
    // and presses no button: a dialog would press its default one (the first button it shows),
    // so that a folder corrected and confirmed would press Connect or stop a run.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool escapeFromFields_ = false;
};

// The folder and file chooser's remembered state: the folder it opens in, its filter and the
// file last chosen.
struct OpenDialogState {
    QString InitialDir;
    QString Filter;
    QString FileName;
};

// A folder field: the text a user sees and edits, and the folder its browse dialog opens in.
class DirectoryEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QString InitialDir;
};

}  // namespace platform
