// The main window of the configurator.
#pragma once

#include <QMainWindow>

class TKavCfgMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TKavCfgMainForm(QWidget* parent = nullptr);
};

// The program's version as it stands in the main window's title.
inline constexpr const char* kProgramVersion = "8.981";
