// The positional pass of the settings reader and the link's re-creation with the settings read.
#include <QAction>
#include <QActionGroup>
#include <string>
#include <vector>

#include "link/tcol.h"
#include "mainwindow/main_form.h"
#include "mainwindow/settings_lines.h"

void TKavCfgMainForm::readPositionalLines(const std::vector<std::string>& lines, const std::string& file) {
    const bool complete = settings_lines::read(
        *this, lines, [&](int line, const std::string& what) { settingsNotice(file, line, what); });
    // A file that stops before the COM port leaves the link as it is.
    if (complete) recreateLinkForSettings();
}

void TKavCfgMainForm::recreateLinkForSettings() {
    if (!dev_link) return;
    const bool autoPort = comGroup->checkedAction() && comGroup->checkedAction()->text() == "Auto";
    dev_link->ncom0 = autoPort ? 0 : ncom_sel;
    recreateLinkIfChanged(true);
}
