// The photo page: the recording entries that open the recorder windows, the snapshot viewer,
// the comment the recorders write, and the exit rules of the recording settings.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "link/msgtab.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_comment.h"
#include "monitor/fm_sp8rec.h"
#include "monitor/form5.h"
#include "monitor/form6.h"
#include "monitor/form7.h"
#include "monitor/form8.h"
#include "monitor/fot_file.h"
#include "monitor/fot_source_copy.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "production/fm_manufacture.h"

namespace {

constexpr int kCommentShown = 14;

// Creates a page button whose object name is its identifier, so the widget can be looked up by
// name.
QPushButton* pageButton(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The object name matters here: rxsbShowfotClick finds the viewer item by the name "N13" and
// triggers it, so renaming that item breaks the viewer button.
QAction* menuItem(QMenu* menu, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

enum class Entry { Spectrum, Signal, Tracking, Spectrum8 };

}  // namespace

// Lays the page out in grid rows: the recorder buttons across row 0, the view-after-recording box
// on row 2, the comment button and its label on row 3, and the source-folder button with its
// progress bar on row 4; each recorder button and its menu item then share one handler.
void TKavCfgMainForm::setupFotoPage(QGridLayout* layout) {
    QWidget* page = foto;
    auto* buttons = new QHBoxLayout;
    RxSpeedButton3 = pageButton("RxSpeedButton3", "Спектр", page);
    RxSpeedButton4 = pageButton("RxSpeedButton4", "Сигнал", page);
    RxSP8 = pageButton("RxSP8", "    Спектр", page);
    RxSpeedButton5 = pageButton("RxSpeedButton5", "Серия", page);
    RxSpeedButton5->setToolTip(QString::fromUtf8("Записать 10 спектров 5 сигналов 2 слежения"));
    // The button stays hidden, but its menu item N14 is still connected, so that recorder can
    // still be opened from the menu.
    RxSP8->hide();
    // The tracking recorder belongs with the other recorders; production mode enables it.
    for (QWidget* w : std::initializer_list<QWidget*>{RxSpeedButton3, RxSpeedButton4, BTSled, RxSP8,
                                                      RxSpeedButton5, rxsbShowfot})
        buttons->addWidget(w);
    buttons->addStretch();
    layout->addLayout(buttons, 0, 0, 1, 2);
    CBShowSp = new QCheckBox(QString::fromUtf8("просмотр после записи"), page);
    CBShowSp->setObjectName(QStringLiteral("CBShowSp"));
    // Checked by default, so each recorder entry opens the snapshot viewer after its window
    // closes.
    CBShowSp->setChecked(true);
    layout->addWidget(CBShowSp, 2, 0, 1, 2);
    BTComment = pageButton("BTComment", "Комментарий к фотографии...", page);
    lbcom = new QLabel(page);
    lbcom->setObjectName(QStringLiteral("lbcom"));
    layout->addWidget(BTComment, 3, 0, Qt::AlignLeft);
    layout->addWidget(lbcom, 3, 1);
    btmakesourcedir->setText(QStringLiteral("SRC Dir"));
    pbsrccpy = new QProgressBar(page);
    pbsrccpy->setObjectName(QStringLiteral("pbsrccpy"));
    // The bar shows only while btmakesourcedirClick copies files.
    pbsrccpy->hide();
    layout->addWidget(btmakesourcedir, 4, 0, Qt::AlignLeft);
    layout->addWidget(pbsrccpy, 4, 1);
    connect(btmakesourcedir, &QPushButton::clicked, this, &TKavCfgMainForm::btmakesourcedirClick);
    DirEd->setToolTip(QString::fromUtf8("папка для сохранения фотографий"));
    // The folder is chosen with the folder dialog only.
    DirEd->setReadOnly(true);

    // The hidden photo menu: its items are the entries' other way in.
    N12 = new QMenu(QString::fromUtf8("Фотографии"), this);
    N12->setObjectName(QStringLiteral("N12"));
    N13 = menuItem(N12, "N13", "Просмотр фотографий");
    N15 = menuItem(N12, "N15", "Запись расширенного спектра");
    N16 = menuItem(N12, "N16", "Запись сигнала");
    sled1 = menuItem(N12, "sled1", "Запись слежения");
    N14 = menuItem(N12, "N14", "Запись спектра");

    // Each entry is wired twice, once to the page button and once to the hidden menu item, so both
    // ways in run the same checks in readyToRecord.
    connect(RxSpeedButton3, &QPushButton::clicked, this, &TKavCfgMainForm::RxSpeedButton3Click);
    connect(N15, &QAction::triggered, this, &TKavCfgMainForm::RxSpeedButton3Click);
    connect(RxSpeedButton4, &QPushButton::clicked, this, &TKavCfgMainForm::RxSpeedButton4Click);
    connect(N16, &QAction::triggered, this, &TKavCfgMainForm::RxSpeedButton4Click);
    connect(BTSled, &QPushButton::clicked, this, &TKavCfgMainForm::BTSledClick);
    connect(sled1, &QAction::triggered, this, &TKavCfgMainForm::BTSledClick);
    connect(RxSP8, &QPushButton::clicked, this, &TKavCfgMainForm::RxSP8Click);
    connect(RxSpeedButton5, &QPushButton::clicked, this, &TKavCfgMainForm::RxSpeedButton5Click);
    connect(N14, &QAction::triggered, this, &TKavCfgMainForm::RxSP8Click);
    connect(N13, &QAction::triggered, this, &TKavCfgMainForm::N13Click);
    connect(BTComment, &QPushButton::clicked, this, &TKavCfgMainForm::BTCommentClick);
    // The three spin boxes correct their text only when editing ends, not on every keystroke.
    connect(RxKolFot, &QSpinBox::editingFinished, this, &TKavCfgMainForm::RxKolFotExit);
    connect(RxSEMasSig, &QSpinBox::editingFinished, this, &TKavCfgMainForm::RxSEMasSigExit);
    connect(SEMassp, &QSpinBox::editingFinished, this, &TKavCfgMainForm::SEMasspExit);
}

namespace {

// The steps every recording entry shares before its window opens; false when it must not open.
bool readyToRecord(const QString& folder, bool checksViewMode, bool pathFirst) {
    // Recording is refused while the monitor window polls the sensor, either through its monitor
    // or its register monitor.
    if (const TForm7* monitor = Form7.built(); monitor && (monitor->fl_MonitorOn || monitor->fl_RegMonitor)) {
        platform::showMessage(msg(38));
        return false;
    }
    if (checksViewMode && fl_viewmode) {
        platform::showMessage(msg(42));
        return false;
    }
    if (!dev_link || !fot_file) return false;
    // Reconnects at the current address, falling back to 255 when no address is set (nd0 == 0).
    dev_link->sconnect(dev_link->ncom0, dev_link->nd0 == 0 ? 255 : dev_link->nd0, tcol::SearchMode::Search, 0,
                       0);
    // With pathFirst, fot_file points at the folder even when the connection check below fails;
    // the path is set again on success either way.
    if (pathFirst) fot_file->SetPath(folder.toStdString());
    if (dev_link->t_connect < 2) {
        platform::showMessage(msg(43));
        return false;
    }
    // These flags are set only after every check has passed, so a refused entry leaves any stop
    // request from a previous run in place.
    fl_fotpar = true;
    fl_fotstop = false;
    fot_file->SetPath(folder.toStdString());
    return true;
}

}  // namespace

void TKavCfgMainForm::GetSpFot() {
    // The extended-spectrum recorder checks view mode and sets the path before the connection
    // check.
    if (!readyToRecord(DirEd->text(), true, true) || !Form5.get()) return;
    Form5->ShowModal();
    if (CBShowSp->isChecked()) showRecordedSnapshots();
}

void TKavCfgMainForm::RxSpeedButton3Click() {
    GetSpFot();
}

void TKavCfgMainForm::RxSpeedButton4Click() {
    if (!readyToRecord(DirEd->text(), true, false) || !Form6.get()) return;
    Form6->ShowModal();
    if (CBShowSp->isChecked()) showRecordedSnapshots();
}

void TKavCfgMainForm::BTSledClick() {
    // The tracking recorder works only in production mode; otherwise the click does nothing.
    if (!(fl_xxx & xxxflag::manufacture)) return;
    if (!readyToRecord(DirEd->text(), true, false) || !Form8.get()) return;
    const int n = RxKolFot->value();
    // Opens the tracking window RxKolFot times, stopping early once fl_fotstop is set. With a
    // count of 10, it logs "1" + msg(44) + "10" and so on up to "10".
    for (int i = 1; i <= n && !fl_fotstop; ++i) {
        if (oplog) oplog->Add(platform::IntToStr(i) + msg(44) + platform::IntToStr(n));
        Form8->ShowModal();
    }
    if (CBShowSp->isChecked()) showRecordedSnapshots();
}

void TKavCfgMainForm::RxSP8Click() {
    if (!readyToRecord(DirEd->text(), false, true) || !fmSP8Rec.get()) return;
    fmSP8Rec->ShowModal();
    if (CBShowSp->isChecked()) showRecordedSnapshots();
}

// Opens the viewer on the snapshots just recorded.
void TKavCfgMainForm::showRecordedSnapshots() {
    if (!Form7.get()) return;
    fl_viewmode = false;
    Form7->fl_LoadFot = true;
    // A showing viewer is closed first, so reopening it loads the new files.
    if (Form7->Showing()) Form7->Close();
    // With a sensor connected, the viewer starts in its live mode rather than in file view.
    if (dev_link && dev_link->t_connect >= 2) Form7->fl_FotView = false;
    Form7->showMaximized();
}

void TKavCfgMainForm::N13Click() {
    platform::OpenFileRequest request;
    request.initialDir = dir_fot;
    request.filter = "fot|*.fot";
    const std::string name = platform::chooseOpenFile(request);
    if (name.empty() || !fot_file || !Form7.get()) return;
    // The dialog keeps the file chosen: the settings file stores its folder as the one to open next.
    ODOpenFot.FileName = QString::fromStdString(name);
    // Takes everything before the last slash or backslash: "D:/fot/a.fot" gives "D:/fot". A bare
    // file name gives an empty folder.
    std::string folder =
        name.substr(0, name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\"));
    dir_fot = folder;
    fot_file->SetPath(dir_fot);
    // The folder is searched before loading, so the viewer index (FIndex) refers to this folder's
    // files.
    fot_file->SearchFot();
    // A nonzero result means the file was not loaded, and the viewer stays closed.
    if (fot_file->LoadFromFile(name) != 0) return;
    Form7->index = fot_file->FIndex;
    Form7->fl_FotView = true;
    Form7->fl_LoadFot = true;
    Form7->showMaximized();
}

void TKavCfgMainForm::BTCommentClick() {
    if (!fmComment.get()) return;
    fmComment->ShowModal();
    // The label shows the first 14 characters and then "...". For example, "Tank 3 after cleaning"
    // becomes "Tank 3 after c...".
    if (fmComment->CBComment->isChecked())
        lbcom->setText(fmComment->edComment->text().left(kCommentShown) + QStringLiteral("..."));
    else
        lbcom->clear();
}

void TKavCfgMainForm::RxKolFotExit() {
    // An emptied field returns to the default count of 10.
    if (RxKolFot->text().isEmpty()) RxKolFot->setValue(10);
}

void TKavCfgMainForm::RxSEMasSigExit() {
    // Empty returns to 3; anything above 7 is capped at 7.
    if (RxSEMasSig->text().isEmpty()) RxSEMasSig->setValue(3);
    if (RxSEMasSig->value() > 7) RxSEMasSig->setValue(7);
}

void TKavCfgMainForm::SEMasspExit() {
    // Empty returns to 7; anything above 9 is capped at 9.
    if (SEMassp->text().isEmpty()) SEMassp->setValue(7);
    if (SEMassp->value() > 9) SEMassp->setValue(9);
}

void TKavCfgMainForm::btmakesourcedirClick() {
    std::vector<std::string> models;
    // The model names come from the production form's device-type list; with no such form the list
    // stays empty.
    if (fmManufacture.get() && fmManufacture->cbDevType)
        for (int i = 0; i < fmManufacture->cbDevType->count(); ++i)
            models.push_back(fmManufacture->cbDevType->itemText(i).toStdString());
    btmakesourcedir->setEnabled(false);
    pbsrccpy->setValue(0);
    pbsrccpy->show();
    // The callback resizes and advances the bar and processes pending events, so the window keeps
    // redrawing during the copy.
    fotcollect::copySourceTree(DirEd->text().toStdString(), models, [this](int i, int n) {
        pbsrccpy->setMaximum(n);
        pbsrccpy->setValue(i);
        platform::processMessages();
    });
    pbsrccpy->hide();
    btmakesourcedir->setEnabled(true);
    // The settings are saved once the copy is done.
    savecfg();
}
