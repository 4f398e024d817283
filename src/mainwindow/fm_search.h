// The bus search window: sweeps the line for sensors when it opens, lists them while the sweep
// runs, and on ОК searches the chosen address once more so that the link ends at that sensor.
#pragma once

#include "platform/ui/field_events.h"
#include "platform/ui/form.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

class TfmSearch : public platform::Form {
public:
    explicit TfmSearch(QWidget* parent = nullptr);

    void FormShow();
    void FormActivate();
    // True: the window may close (a running search is told to stop).
    bool FormCloseQuery();
    void btSearchClick();
    void btCancelClick();
    void btOkClick();
    void SGDevListKeyPress(platform::KeyChar& key);
    void TRefreshDevListTimer();
    void TCloseformTimer();
    void TRestartTimer();
    void edMaxNumKeyPress(platform::KeyChar& key);
    void edMaxNumExit();
    void edTSKeyPress(platform::KeyChar& key);
    void edTSExit();
    void CBLoopClick();
    void q1Click();
    void escClick();
    void esc2Click();
    void adrtstClick();

    QTableWidget* SGDevList = nullptr;
    QPushButton* btSearch = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btOk = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edMaxNum = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edTS = nullptr;
    QCheckBox* CBLoop = nullptr;
    QTimer* TRefreshDevList = nullptr;
    QTimer* TCloseform = nullptr;
    QTimer* TRestart = nullptr;
    QAction* q1 = nullptr;
    QAction* esc = nullptr;
    QAction* esc2 = nullptr;
    QAction* adrtst = nullptr;

    bool fl_ok = false;      // ОК was accepted; cleared at each activation
    bool fl_cancel = false;  // Отмена was pressed once; never cleared

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void stopSearch();
};

extern platform::LazyWindow<TfmSearch> fmSearch;
