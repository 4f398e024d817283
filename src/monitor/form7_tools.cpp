// The monitor's side panel with the channel boxes, the viewer's step, averaging and cursor
// controls, the 3D manual mode, the minimum-amplitude-line batch over the snapshot folder, the
// folder choice and the small handlers of the window's edits, labels and image.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/program_state.h"
#include "monitor/busy_count.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/ui/form.h"
#include "platform/ui/run_later.h"

namespace {

constexpr int kKindExtended = 9;
constexpr int kSidePanelWidth = 120;
// The image gives up less than the panel's width: the panel lies over the image's right margin.
constexpr int kImageShrink = 80;
constexpr int kMemoHeight = 150;
// The widest mean-amplitude line the label is made for.
constexpr const char* kWidestMeanAmp = "Средняя амплитуда = 99999.9;";
// The right end of the parameter block's last column, and the room kept right of the controls
// for the info panel's "+" button.
constexpr int kParamBlockRight = 1032;
constexpr int kMinRightMargin = 34;
// The image keeps the side panel's filter boxes R1..R5 within it.
constexpr int kLeastImageHeight = kMemoHeight + 6 + 6 * 18 + 8;
// A click this close to the image's right edge opens the side panel.
constexpr int kRightEdgeClick = 19;
// The folder strip of the information box: the caption line up to this point.
constexpr int kStripWidth = 600, kStripHeight = 20;
// lbf2's status-word hint belongs to the bit digits, which lie in this band of the label.
constexpr int kBitsFrom = 650, kBitsTo = 870;
constexpr int kTipAttempts = 20;
constexpr int kBatchTickMs = 20, kBatchStepMs = 500;
constexpr std::uint16_t kManualView = 2, kAutoView = 0;

bool lmaShowing() {
    return platform::shown(fmprolaz);
}

void captionColour(QPushButton* b, const QColor& c) {
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, c);
    b->setPalette(p);
}

bool isLineEdit(QObject* o, std::initializer_list<QLineEdit*> edits) {
    for (QLineEdit* e : edits)
        if (o == e) return true;
    return false;
}

// One auto-scaling pass over the view's window, whatever the view's own auto-scaling setting.
void autoScaleOnce(TFotWiev& v) {
    const std::uint16_t keep = v.ASizeParam;
    v.ASizeParam = 1;
    v.CalcWin();
    v.ASizeParam = keep;
}

// The viewer's step buttons: another snapshot comes on view, and it is not a recording to save.
void viewerStep(TForm7& f, void (TForm7::*step)()) {
    if (f.fl_MonitorOn) return;
    f.BTSave->setEnabled(false);
    (f.*step)();
    f.prolazUpdate();
}

}  // namespace

void TForm7::createToolControls() {
    pmemo = new QFrame(this);
    pmemo->setObjectName(QStringLiteral("pmemo"));
    pmemo->setAutoFillBackground(true);
    QPalette dark = pmemo->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    pmemo->setPalette(dark);
    pmemo->resize(0, 0);
    pmemo->hide();
    Memo1 = new QPlainTextEdit(pmemo);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    QPalette memo = dark;
    memo.setColor(QPalette::Base, Qt::black);
    memo.setColor(QPalette::Text, Qt::white);
    Memo1->setPalette(memo);
    Memo1->setGeometry(0, 0, kSidePanelWidth, kMemoHeight);
    // The 64-beam model's beams: box 0 ticks or clears them all.
    for (int i = 0; i <= 64; ++i) {
        auto* b = new QCheckBox(i == 0 ? QStringLiteral("All") : QString::number(i), pmemo);
        b->setObjectName(QStringLiteral("cbfr_%1").arg(i));
        b->setProperty("tag", i);
        b->setPalette(dark);
        b->setChecked(true);
        if (i == 0)
            b->setGeometry(4, kMemoHeight + 6, 40, 17);
        else
            b->setGeometry((i + 1) % 3 * 36 + 4, (i + 1) / 3 * 18 + kMemoHeight + 6, 30, 17);
        b->hide();
        connect(b, &QCheckBox::clicked, this, [this, b] { cbfr1Click(b); });
        ChList[static_cast<std::size_t>(i)] = b;
    }
    for (int i = 0; i < 5; ++i) {
        auto* b = new QCheckBox(QStringLiteral("R%1").arg(i + 1), pmemo);
        b->setObjectName(QStringLiteral("cbfr%1").arg(i + 1));
        b->setProperty("tag", i + 1);
        b->setPalette(dark);
        b->setChecked(true);
        b->setGeometry(4, kMemoHeight + 6 + i * 18, 50, 17);
        b->hide();
        connect(b, &QCheckBox::clicked, this, [this, b] { cbfr1Click(b); });
        cbfr[static_cast<std::size_t>(i)] = b;
    }
    // The face for a program with no sensor yet, which the monitor always had when the program
    // made it at start: a monitor made later, with a 64-beam sensor connected, must not start with
    // the beam boxes it would then never show. The sensor's own face comes with the side panel.
    for (QCheckBox* b : cbfr) b->show();

    auto button = [this](const char* name, const char* caption, bool checkable) {
        auto* b = new QPushButton(QString::fromUtf8(caption), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(checkable);
        return b;
    };
    BTFirst = button("BTFirst", "|<", false);
    BTPrev = button("BTPrev", "<", false);
    BTNext = button("BTNext", ">", false);
    BTLast = button("BTLast", ">|", false);
    BTAverage = button("BTAverage", "Ср", true);
    BTAverage->setToolTip(QString::fromUtf8("Масштаб по средней амплитуде"));
    SBSSp = button("SBSSp", "Σ", false);
    SBSSp->setToolTip(QString::fromUtf8("Усреднить спектр"));
    sbSBP = button("sbSBP", "SBP", false);
    sbSBP->setToolTip(QString::fromUtf8("Сохранение блока параметров"));
    cbCursorTracking = new QCheckBox(QString::fromUtf8("Следящий курсор"), Panel1);
    cbCursorTracking->setObjectName(QStringLiteral("cbCursorTracking"));
    BTAverage->resize(30, 24);
    SBSSp->resize(30, 24);
    cbCursorTracking->resize(140, 24);
    connect(BTFirst, &QPushButton::clicked, this, [this] { BTFirstClick(); });
    connect(BTPrev, &QPushButton::clicked, this, [this] { BTPrevClick(); });
    connect(BTNext, &QPushButton::clicked, this, [this] { BTNextClick(); });
    connect(BTLast, &QPushButton::clicked, this, [this] { BTLastClick(); });
    connect(BTAverage, &QPushButton::clicked, this, [this] { BTAverageClick(); });
    connect(SBSSp, &QPushButton::clicked, this, [this] { SBSSpClick(); });
    connect(sbSBP, &QPushButton::clicked, this, [this] { sbSBPClick(); });
    connect(cbCursorTracking, &QCheckBox::clicked, this, [this] { cbCursorTrackingClick(); });
    connect(cbAmpNorm, &QCheckBox::clicked, this, [this] { cbAmpNormClick(); });
    connect(sb3dman, &QPushButton::clicked, this, [this] { sb3dmanClick(); });
    connect(btap, &QPushButton::clicked, this, [this] { btapClick(); });
    tprlz = new QTimer(this);
    tprlz->setObjectName(QStringLiteral("tprlz"));
    tprlz->setInterval(kBatchTickMs);
    connect(tprlz, &QTimer::timeout, this, [this] { tprlzTimer(); });
    lbf2->setMouseTracking(true);
    if (TParamLabel* l7 = paramLabel(7)) l7->OnClick = [this](TParamLabel*) { Label7Click(); };
    placeToolControls();
}

// The live face has a second row for the step and zoom buttons; the viewer's one row takes them
// beside its first buttons. After the zoom buttons the controls that show stand side by side, so
// that on the default window width every one of them is within the window.
void TForm7::placeToolControls() {
    const bool viewer = fl_FotView;
    const int rowY = viewer ? 4 : 34;
    QPushButton* const steps[] = {BTFirst, BTPrev, BTNext, BTLast};
    for (int i = 0; i < 4; ++i) steps[i]->setGeometry((viewer ? 110 : 306) + i * 26, rowY, 26, 24);
    if (viewer) {
        BTAverage->move(216, rowY);
        SBSSp->move(248, rowY);
    }
    const int zoomX = viewer ? 350 : 420;
    BTZoomIn->move(zoomX, rowY);
    BTZoomOut->move(zoomX + 104, rowY);
    BTAutoSize->move(zoomX + 208, rowY);
    constexpr int kGap = 4;
    int x = BTAutoSize->geometry().right() + 1 + kGap;
    std::vector<QWidget*> tail{btap, cbAmpNorm, BTOptions};
    if (!viewer) tail.insert(tail.end(), {BTAverage, SBSSp});
    tail.push_back(cbCursorTracking);
    for (QWidget* w : tail) {
        if (w->isHidden()) continue;
        w->move(x, rowY);
        x += w->width() + kGap;
    }
    // The search's STOP button takes the place of the search button, or ends the viewer's row.
    btStopSearch->move(viewer ? std::max(x, BTOptions->geometry().right() + 1 + kGap) : 660, 4);
    sbSBP->setGeometry(572, 4, 44, 26);
    sbSBP->setVisible(!viewer);
    // The mean amplitude ends the upper row, after the place of STOP in the viewer and of the 3D
    // button live (both come and go), so that it lies under no button.
    const QWidget* before = viewer ? static_cast<QWidget*>(btStopSearch) : static_cast<QWidget*>(sb3dman);
    const int meanWidth = lbSred->fontMetrics().horizontalAdvance(QString::fromUtf8(kWidestMeanAmp)) + 8;
    lbSred->setGeometry(before->geometry().right() + 1 + kGap, 8, meanWidth, 18);
    fitLeastSize();
}

// The window never gets smaller than what shows every control of the face: the rows of the low
// panel and the parameter block at their full width, the expanded info panel, an image high
// enough for the side panel's filter boxes, and the low panel.
void TForm7::fitLeastSize() {
    int right = kParamBlockRight;
    for (QWidget* w : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != SB1 && !w->isHidden()) right = std::max(right, w->geometry().right() + 1);
    setMinimumSize(right + kMinRightMargin, kExpandedHeight + kLeastImageHeight + panel1Height_);
}

void TForm7::SetControlsTip() {
    const bool beams64 = dev_link != nullptr && (dev_link->dTip & 0xFF) == devmodel::k64Beam;
    if (beams64) {
        if (cbfr[0]->isHidden()) return;
        for (QCheckBox* b : cbfr) b->hide();
        for (QCheckBox* b : ChList) b->show();
    } else {
        if (!cbfr[0]->isHidden()) return;
        for (QCheckBox* b : cbfr) b->show();
        for (QCheckBox* b : ChList) b->hide();
    }
}

void TForm7::fitSidePanel() {
    if (pmemo == nullptr || pmemo->isHidden() || viewimage == nullptr) return;
    viewimage->resize(width() - kImageShrink, viewimage->height());
    pmemo->setGeometry(width() - kSidePanelWidth, viewimage->y(), kSidePanelWidth, viewimage->height());
    pmemo->raise();
}

void TForm7::ShowExtraParams() {
    if (!isVisible() || pmemo == nullptr || viewimage == nullptr) return;
    const bool filtering = tfiltr->isActive();
    if (!filtering && (FMVOptions == nullptr || !FMVOptions->cbDopPar->isChecked())) {
        viewimage->resize(width(), viewimage->height());
        pmemo->setGeometry(width(), viewimage->y(), 0, viewimage->height());
        pmemo->hide();
        return;
    }
    pmemo->show();
    fitSidePanel();
    if (filtering) return;
    SetControlsTip();
    Memo1->clear();
    if (fot_file == nullptr || fot_file->dopln <= 0) return;
    // The count is a byte: 0 with words present means the whole table.
    int n = fot_file->dopln & 0xFF;
    if (n == 0) n = 256;
    QStringList lines;
    for (int i = 0; i < n; ++i) lines << QString::number(fot_file->dopdata[static_cast<std::size_t>(i)]);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm7::cbfr1Click(QCheckBox* box) {
    const int tag = box->property("tag").toInt();
    if (tag == 0) {
        const bool on = box->isChecked();
        for (int i = 1; i <= 64; ++i) ChList[static_cast<std::size_t>(i)]->setChecked(on);
        ShowReg.reset();
        if (on)
            for (int i = 1; i <= 64; ++i) ShowReg.set(static_cast<std::size_t>(i));
    } else {
        ShowReg.set(static_cast<std::size_t>(tag), box->isChecked());
    }
    fl_filtchanged = true;
    Reset();
}

// ---- viewer buttons ----

void TForm7::BTFirstClick() {
    viewerStep(*this, &TForm7::FotFirst);
}

void TForm7::BTPrevClick() {
    viewerStep(*this, &TForm7::FotPrev);
}

void TForm7::BTNextClick() {
    viewerStep(*this, &TForm7::FotNext);
}

void TForm7::BTLastClick() {
    viewerStep(*this, &TForm7::FotLast);
}

// The minimum-amplitude-line editor follows the snapshot on view.
void TForm7::prolazUpdate() {
    if (!lmaShowing()) return;
    fmprolaz->btrereadClick();
    if (!lmaShowing()) return;
    saveprlzundo();
    fmprolaz->followSnapshotCursor();
}

void TForm7::BTAverageClick() {
    if (fotwiev.built() == nullptr) return;
    fotwiev->AsizeSrAmp = BTAverage->isChecked();
    if (!BTAmpSigNorm->isChecked()) autoScaleOnce(*fotwiev);
    fotwiev->Paint();
}

void TForm7::SBSSpClick() {
    if (fl_MonitorOn || fl_RegMonitor || FMVOptions == nullptr) return;
    FMVOptions->cbssp->setChecked(true);
    Reset();
}

void TForm7::cbCursorTrackingClick() {
    if (fotwiev.built() == nullptr) return;
    const bool on = cbCursorTracking->isChecked();
    fotwiev->fl_manual_cursor = !on;
    if (!on) return;
    // An editor not made has no cursor to follow.
    if (fmprolaz.built() != nullptr) fmprolaz->autoCursorOff();
    fotwiev->Paint();
    if (fmprolaz.built() != nullptr) {
        fmprolaz->takeCursorLine(fotwiev->CurLn, false);
        fmprolaz->drawcursor();
    }
}

void TForm7::cbAmpNormClick() {
    if (fot_file == nullptr) return;
    fot_file->fl_anorm = cbAmpNorm->isChecked();
    if (fl_MonitorOn || fotwiev.built() == nullptr) return;
    fot_file->LoadFromFile(index);
    fotwiev->LoadData(fot_file);
    Draw();
    ShowFotInfo();
}

// ---- 3D manual mode ----

void TForm7::sb3dmanClick() {
    if (dev_link == nullptr || dev_link->t_connect < 2) {
        sb3dman->setChecked(false);
        return;
    }
    // The reads below deliver window messages; the button keeps the state the click gave it.
    const bool manual = sb3dman->isChecked();
    fl_d3mSetting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{fl_d3mSetting};
    std::uint16_t tip = 0;
    if (readRegister(regmap::tip, tip, {.attempts = kTipAttempts}) && (tip & 0xFF) != devmodel::k3d &&
        (tip & 0xFF) != devmodel::k64Beam) {
        sb3dman->setChecked(false);
        return;
    }
    sb3dman->setChecked(manual);
    if (manual && fl_MonitorOn) {
        if (!writeRegister(regmap::d3_modeview, kManualView, {.attempts = kTipAttempts})) return;
        if (id_d3m < 0 && dev_link != nullptr) {
            id_d3m = queueTaggedRead(regmap::d3_modeview, 1, monmsg::WM_D3M, {.attempts = 0, .priority = 1});
            captionColour(sb3dman, QColor(255, 0, 0));
        }
        return;
    }
    if (!writeRegister(regmap::d3_modeview, kAutoView, {.attempts = kTipAttempts})) return;
    if (id_d3m > 0 && dev_link != nullptr) dev_link->DelItem(id_d3m);
    id_d3m = -1;
    captionColour(sb3dman, QColor(255, 255, 255));
}

// ---- the minimum-amplitude-line batch ----

void TForm7::btapClick() {
    prlzStep = 0;
    cbAmpNorm->setChecked(false);
    tprlz->setInterval(kBatchTickMs);
    tprlz->start();
}

void TForm7::tprlzTimer() {
    if (fl_prlzbusy) return;
    fl_prlzbusy = true;
    tprlz->setInterval(kBatchTickMs);
    switch (prlzStep) {
        case 0:
            BTFirst->click();
            prlzStep = 1;
            break;
        case 1:
            if (fot_file != nullptr && fot_file->comment.find("DodURO") != std::string::npos) {
                prlzStep = 5;
            } else {
                if (fmprolaz.get() != nullptr) fmprolaz->show();
                prlzStep = 2;
            }
            break;
        case 2:
            if (fmprolaz.get() != nullptr) fmprolaz->pressGetData();
            prlzStep = 3;
            break;
        case 3:
            if (fmprolaz.get() != nullptr) fmprolaz->pressWriteResults();
            prlzStep = 4;
            break;
        case 4: {
            if (fmprolaz.built() != nullptr) fmprolaz->close();
            // The batch goes on to the next snapshot, the folder's last one included, and ends
            // when there is none.
            const int done = index;
            BTNext->click();
            prlzStep = fot_file == nullptr || index == done ? 5 : 1;
            tprlz->setInterval(kBatchStepMs);
            break;
        }
        default:
            prlzStep = 0;
            tprlz->stop();
            break;
    }
    fl_prlzbusy = false;
}

// ---- the snapshot folder ----

void TForm7::chooseFotFolder(bool setLast) {
    if (fot_file == nullptr) return;
    platform::DirectoryEdit* dirEd = mainWindow() != nullptr ? mainWindow()->photoFolderField() : nullptr;
    std::string start = fot_file->path;
    if (start.empty() && dirEd != nullptr) start = dirEd->text().toStdString();
    const std::string chosen = platform::chooseFolder({start, "Каталог фотографий"});
    if (chosen.empty()) return;
    if (dirEd != nullptr) {
        dirEd->setText(QString::fromStdString(chosen));
        dirEd->InitialDir = QString::fromStdString(chosen);
    }
    fot_file->SetPath(chosen);
    fot_file->SearchFot();
    if (setLast) fot_file->FIndex = fot_file->LastIndex;
    if (!BTSave->isEnabled() && !fl_MonitorOn) {
        // The snapshot object still holds the old folder's snapshot under that number.
        index = fot_file->LastIndex;
        fot_file->LoadFromFile(index);
        load(index);
    }
    ShowFotCaption();
}

void TForm7::GB1MouseUp(int x, int y) {
    if (x <= kStripWidth && y <= kStripHeight) chooseFotFolder(false);
}

// ---- small handlers ----

void TForm7::EdNdEnter() {
    if (dev_link != nullptr && dev_link->fl_fsk == 0 && dev_link->nd_lust > 0)
        EdNd->setText(QString::number(dev_link->nd_lust));
    EdNd->selectAll();
}

void TForm7::edReadValMouseDown() {
    EdReadReg->setFocus();
    EdReadReg->selectAll();
}

void TForm7::Label7Click() {
    EdWritReg->clear();
    EdWritVal->clear();
}

void TForm7::lbf2MouseMove(int x) {
    if (fot_file != nullptr && fot_file->reg == kKindExtended && x > kBitsFrom && x < kBitsTo)
        lbf2Hint = true;
}

void TForm7::lbf2MouseLeave() {
    lbf2Hint = false;
}

void TForm7::pmemoClick() {
    if (FMVOptions == nullptr) return;
    FMVOptions->cbDopPar->setChecked(false);
    ShowExtraParams();
}

void TForm7::Image2MouseDown(int x, int) {
    if (viewimage == nullptr || x < viewimage->width() - kRightEdgeClick || FMVOptions == nullptr) return;
    FMVOptions->cbDopPar->setChecked(true);
    ShowExtraParams();
}

void TForm7::Image2DblClick(int x, int y) {
    if (!lmaShowing() || manufacture_mode != 0 || fotwiev.built() == nullptr) return;
    const int at = fotwiev->PixelToPoint(x, y).x;
    fmprolaz->placeZoneStart(at);
}

void TForm7::moveAutoSizeLine(int x, bool shift) {
    if (lmaShowing() && shift) {
        fmprolaz->moveNearerZoneEnd(x);
        return;
    }
    fl_1 = 1;
    if (fotwiev->KMass < 0.99 || fotwiev->KMass > 1.01) fotwiev->ZoomNone();
    if (std::abs(x - fotwiev->AutoSizeLn1) < std::abs(x - fotwiev->AutoSizeLn2))
        fotwiev->SetAutoSizeLn1(x);
    else
        fotwiev->SetAutoSizeLn2(x);
    if (!BTAmpSigNorm->isChecked()) autoScaleOnce(*fotwiev);
}

void TForm7::resetViewerFilter() {
    if (FMVOptions != nullptr) {
        for (QCheckBox* b : {FMVOptions->CBSp, FMVOptions->CBSp8, FMVOptions->CBSig, FMVOptions->CBSled})
            b->setChecked(true);
        for (QLineEdit* e : {FMVOptions->EdMB, FMVOptions->EdZN, FMVOptions->edF0, FMVOptions->edComment})
            e->clear();
    }
    BTAverage->setChecked(false);
}

// Mouse and focus events of the window's parts, seen by the window's application-wide filter.
// True when the event is used up.
bool TForm7::toolEvent(QObject* watched, QEvent* event) {
    if (pmemo == nullptr) return false;  // the window is still being made
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == EdNd) EdNdEnter();
            return false;
        case QEvent::MouseButtonPress: {
            const auto* m = static_cast<QMouseEvent*>(event);
            if (watched == viewimage) {
                Image2MouseDown(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
            } else if (watched == edReadVal) {
                edReadValMouseDown();
                return true;
            } else if (watched == pmemo || watched == Memo1 || watched == Memo1->viewport()) {
                pmemoClick();
            } else if (isLineEdit(watched, {EdNd, EdReadReg, EdWritReg, EdWritVal})) {
                auto* e = static_cast<QLineEdit*>(watched);
                if (e == EdNd) EdNdEnter();
                // After the field has placed its caret for the press.
                platform::runLater(e, [e] { e->selectAll(); });
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (watched == GB1) {
                const auto* m = static_cast<QMouseEvent*>(event);
                GB1MouseUp(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
            }
            return false;
        case QEvent::MouseButtonDblClick:
            if (watched == viewimage) {
                const auto* m = static_cast<QMouseEvent*>(event);
                Image2DblClick(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
            }
            return false;
        case QEvent::MouseMove:
            if (watched == lbf2)
                lbf2MouseMove(static_cast<int>(static_cast<QMouseEvent*>(event)->position().x()));
            return false;
        case QEvent::Leave:
            if (watched == lbf2) lbf2MouseLeave();
            return false;
        case QEvent::ToolTip:
            return watched == lbf2 && !lbf2Hint;
        default:
            return false;
    }
}
