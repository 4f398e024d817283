#include "monitor/form7.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <initializer_list>
#include <utility>

#include "link/msgtab.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "monitor/feature_flags.h"
#include "monitor/fmv_options.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/ui/qt_platform.h"

platform::LazyWindow<TForm7> Form7;

namespace {

constexpr int kPanel1Height = 84;
constexpr int kViewerPanel1Height = 52;
constexpr int kStatusBarHeight = 20;
// The room of each of the journal and snapshot marks on the info panel's title row.
constexpr int kMarkWidth = 64;
constexpr int kKindExtended = 9;
constexpr int kKindTracking = 4;
// Margins of the echo view in pixels; a tracking view keeps a third of its height above and below.
constexpr int kViewMargin = 20;
// Extended operations that rebuild the view are refused beyond this nesting.
constexpr int kMaxNestedOps = 5;
constexpr int kMeanAmpMessage = 99;

void setDarkFill(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

}  // namespace

void TParamLabel::setHint(const QString& text) {
    hint_ = text;
    applyHint();
}

void TParamLabel::setShowHint(bool on) {
    showHint_ = on;
    applyHint();
}

void TParamLabel::applyHint() {
    setToolTip(showHint_ ? hint_ : QString());
}

void TParamLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && OnClick) OnClick(this);
}

TForm7::TForm7(QWidget* parent) : platform::Form("Form7", QString::fromUtf8("Монитор"), parent) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    createInfoBox();
    createPanel1();
    createViewerControls();
    TClose = new QTimer(this);
    TClose->setObjectName(QStringLiteral("TClose"));
    resize(1000, 700);
    placeBoxes();
    CreateViewImage();
    if (fotwiev.built() == nullptr) {
        auto* view = new TFotWiev(viewimage);
        view->ShowSetka = true;
        view->NSpShow = 144;
        fotwiev = view;
        ownsView_ = true;
    }
    createLiveControls();
    createJournalControls();
    createToolControls();
    startStatusTimer();
    handle_ = platform::registerWindow(this);
}

TForm7::~TForm7() {
    platform::disconnectHandlers(this);
    qApp->removeEventFilter(this);
    platform::unregisterWindow(handle_);
    if (ownsView_ && fotwiev.built() != nullptr) {
        delete fotwiev.built();
        fotwiev = nullptr;
    }
}

void TForm7::createInfoBox() {
    GB1 = new QGroupBox(QString::fromUtf8("Информация о фотографии: "), this);
    GB1->setObjectName(QStringLiteral("GB1"));
    setDarkFill(GB1);
    for (QLabel** lb : {&lbf1, &lbf2, &lbf3}) {
        *lb = new QLabel(GB1);
        setDarkFill(*lb);
    }
    lbf1->setObjectName(QStringLiteral("lbf1"));
    lbf2->setObjectName(QStringLiteral("lbf2"));
    lbf3->setObjectName(QStringLiteral("lbf3"));
    lbf1->setGeometry(8, 16, 900, 16);
    lbf2->setGeometry(8, 32, 900, 16);
    lbf3->setGeometry(8, 48, 900, 16);
    BTDopInf = new QPushButton(QStringLiteral("+"), GB1);
    BTDopInf->setObjectName(QStringLiteral("BTDopInf"));
    BTDopInf->setCheckable(true);
    BTDopInf->setChecked(true);
    BTDopInf->setToolTip(QString::fromUtf8("Дополнительная информация"));
    connect(BTDopInf, &QPushButton::clicked, this, [this] { BTDopInfClick(); });
    for (int n = kFirstLabel; n <= kLastLabel; ++n) {
        auto* lb = new TParamLabel(GB1);
        lb->setObjectName(QStringLiteral("Label%1").arg(n));
        QFont f = lb->font();
        f.setPixelSize(11);
        f.setBold(false);
        lb->setFont(f);
        QPalette p = lb->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        lb->setPalette(p);
        labels_[n - kFirstLabel] = lb;
    }
    placeParamLabels();
    GB1->resize(width(), kCollapsedHeight);
}

void TForm7::createPanel1() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    BTAmpSigNorm = new QPushButton(QStringLiteral("AmpSigNorm"), Panel1);
    BTAmpSigNorm->setObjectName(QStringLiteral("BTAmpSigNorm"));
    BTAmpSigNorm->setCheckable(true);
    BTAmpSigNorm->setToolTip(QString::fromUtf8("Непрерывное автомасштабирование"));
    BTAmpSigNorm->setGeometry(4, 4, 100, 26);
    EdNd = new QLineEdit(Panel1);
    EdNd->setObjectName(QStringLiteral("EdNd"));
    EdNd->setMaxLength(3);
    EdNd->setGeometry(110, 4, 40, 26);
    BTStart = new QPushButton(QString::fromUtf8("Старт"), Panel1);
    BTStart->setObjectName(QStringLiteral("BTStart"));
    BTStart->setGeometry(156, 4, 80, 26);
    SBRegMonitor = new QPushButton(QStringLiteral("RegMonitor"), Panel1);
    SBRegMonitor->setObjectName(QStringLiteral("SBRegMonitor"));
    SBRegMonitor->setGeometry(242, 4, 100, 26);
    lbSred = new QLabel(QString::fromUtf8("Ср.амп.:"), Panel1);
    lbSred->setObjectName(QStringLiteral("lbSred"));
    lbSred->setGeometry(350, 40, 300, 18);
    SB1 = new QLabel(Panel1);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setAutoFillBackground(true);
    SB1->setFrameShape(QFrame::StyledPanel);
}

// GB1 along the top, Panel1 with the status bar along the bottom, the image between them.
void TForm7::placeBoxes() {
    GB1->setGeometry(0, 0, width(), GB1->height());
    const int w = width();
    Panel1->setGeometry(0, height() - panel1Height_, w, panel1Height_);
    SB1->setGeometry(0, panel1Height_ - kStatusBarHeight, w, kStatusBarHeight);
    BTDopInf->setGeometry(std::max(w - 30, 0), 1, 24, 15);
    // The journal and snapshot marks stand on the title row beside "+", clear of the info lines.
    if (lbgur != nullptr) lbgur->move(std::max(w - 30 - 2 * kMarkWidth, 0), 0);
    if (lbfot != nullptr) lbfot->move(std::max(w - 30 - kMarkWidth, 0), 0);
    for (QLabel* lb : {lbf1, lbf2, lbf3}) lb->resize(std::max(GB1->width() - 20, 0), lb->height());
}

void TForm7::resizeEvent(QResizeEvent* event) {
    platform::Form::resizeEvent(event);
    if (!isMinimized()) lastWinState = windowState();
    placeBoxes();
    if (!isVisible()) {
        if (viewimage != nullptr)
            viewimage->setGeometry(0, GB1->height(), width(),
                                   std::max(height() - GB1->height() - panel1Height_, 0));
        return;
    }
    ++fl_mu;
    CreateViewImage();
    if (fotwiev.built() != nullptr) {
        fotwiev->SetCanvas(viewimage);
        if (fot_file != nullptr) fotwiev->LoadData(fot_file);
        Draw();
    }
    --fl_mu;
}

void TForm7::CreateViewImage() {
    // The old view goes once the new one is made: the new one never takes the old one's address,
    // so a pointer kept to the old view cannot be taken for the new one.
    TViewImage* const old = viewimage;
    viewimage = new TViewImage(this);
    delete old;
    viewimage->setObjectName(QStringLiteral("viewimage"));
    viewimage->setGeometry(0, GB1->height(), width(), std::max(height() - GB1->height() - panel1Height_, 0));
    viewimage->setEnabled(true);
    viewimage->setMouseTracking(true);
    viewimage->show();
    showLiveMark();
    fitSidePanel();
}

void TForm7::showInfoPanel(int height, bool expand) {
    if (fl_mu > kMaxNestedOps) return;
    ++fl_mu;
    GB1->resize(GB1->width(), height);
    CreateViewImage();
    if (fotwiev.built() != nullptr) {
        fotwiev->SetCanvas(viewimage);
        Draw();
    } else {
        fotwiev = new TFotWiev(viewimage);
        ownsView_ = true;
        if (fot_file != nullptr) {
            index = fot_file->FIndex;
            // The viewer's own load comes with the snapshot viewer; until then the snapshot the
            // object holds is shown.
            fotwiev->SetFotType(static_cast<std::uint8_t>(fot_file->reg));
            fotwiev->LoadData(fot_file);
            Draw();
        }
    }
    if (expand) ShowParamBlock();
    --fl_mu;
}

void TForm7::ExpandInfoPanel() {
    showInfoPanel(kExpandedHeight, true);
}

void TForm7::CollapseInfoPanel() {
    showInfoPanel(kCollapsedHeight, false);
}

void TForm7::BTDopInfClick() {
    if (fot_file != nullptr && fot_file->reg == kKindExtended && BTDopInf->isChecked())
        ExpandInfoPanel();
    else
        CollapseInfoPanel();
}

void TForm7::SetAmpSigNorm(bool Norm) {
    ++fl_mu;
    if (fotwiev.built() != nullptr) fotwiev->ASizeParam = Norm ? 1 : 0;
    platform::processMessages();
    --fl_mu;
}

void TForm7::Draw() {
    if (fotwiev.built() == nullptr || fot_file == nullptr) return;
    if (drawing_) {
        // A live frame arrived in one of the pumps below: the running Draw paints it.
        drawAgain_ = true;
        return;
    }
    drawing_ = true;
    ++fl_mu;
    do {
        drawAgain_ = false;
        if (fot_file->reg == kKindExtended) {
            SetAmpSigNorm(BTAmpSigNorm->isChecked());
            const double x = fotwiev->SrAmp * fot_file->KSPNorm;
            lbSred->setText(QString::fromStdString(
                platform::Format(x <= 2.0 ? "%s = %6.2f;" : "%s = %6.1f;", msg(kMeanAmpMessage), x)));
        } else {
            lbSred->clear();
        }
        fotwiev->SetOtstupX(kViewMargin);
        const int h = viewimage != nullptr ? viewimage->height() : 0;
        fotwiev->SetOtstupY(fotwiev->reg == kKindTracking ? static_cast<std::uint16_t>(h / 3) : kViewMargin);
        if (fot_file->N0 == fot_file->NMax) fotwiev->ShowN0_NMax = false;
        platform::processMessages();
        if (fl_MonitorOn && !runFrameShown) {
            // Nothing of this run has come: no echo is shown rather than one that is not the
            // sensor's now.
            fotwiev->CleanCanvas();
            continue;
        }
        fotwiev->CalcWin();
        fotwiev->Paint();
        platform::processMessages();
    } while (drawAgain_);
    --fl_mu;
    drawing_ = false;
}

void TForm7::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // The window system's own show events (a restore from the task bar, the mapping after a
    // show) are no new showing of the form: the running monitor and its lines stay as they are.
    if (!event->spontaneous()) FormShowLive();
}

void TForm7::changeEvent(QEvent* event) {
    platform::Form::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) lastWinState = windowState();
}

// The live face's part of showing the window.
void TForm7::FormShowLive() {
    // The feature flags choose the production mode and the developer options at every show.
    fl_xxx = GetXxxFlags();
    LoadSensorList();
    cbAmpNorm->setVisible((fl_xxx & (xxxflag::manufacture | xxxflag::vexor | xxxflag::chman)) != 0);
    btap->hide();
    fl_godmode = (fl_xxx & xxxflag::vexor) != 0;
    fl_znm = (fl_xxx & xxxflag::znumToFlash) != 0;
    manufacture_mode = 0;
    if (fl_xxx & xxxflag::manufacture) {
        manufacture_mode = 1;
        btap->show();
    }
    if (fl_xxx & xxxflag::chman) manufacture_mode = 2;
    if (fot_file != nullptr) fot_file->fl_anorm = cbAmpNorm->isChecked();
    setWindowTitle(QString::fromUtf8("Просмотр фотографий v.") + QString::fromLatin1(kProgramVersion));
    fl_mu = 0;
    fl_close = false;
    fl_1 = 0;
    sb3dman->setChecked(false);
    const std::initializer_list<QWidget*> liveOnly = {CBType,       EdNd,      EdReadReg, edReadVal,
                                                      EdWritReg,    EdWritVal, BTStart,   BTSave,
                                                      SBRegMonitor, BTSearch,  lbDelta,   lbDeltaMax};
    for (QWidget* w : liveOnly) w->setVisible(!fl_FotView);
    // The viewer face keeps a low panel under the picture.
    const int panel = fl_FotView ? kViewerPanel1Height : kPanel1Height;
    if (panel1Height_ != panel) {
        panel1Height_ = panel;
        placeBoxes();
        CreateViewImage();
        if (fotwiev.built() != nullptr) fotwiev->SetCanvas(viewimage);
    }
    lbf1->clear();
    lbf2->clear();
    lbf3->clear();
    lbHint->show();
    Timer1->start();
    if (!fl_MonitorOn) setLiveLabelsVisible(false, graphtype::kExtended);
    for (QLabel* l : {lbf1, lbf2, lbf3}) l->setVisible(!fl_MonitorOn);
    dist_base = dist_dl = dist_dlm = 0;
    bool ok = false;
    const int w = FMVOptions != nullptr ? FMVOptions->edNumW->text().toInt(&ok) : 0;
    WRNum = ok ? w : 10;
    if (fot_file != nullptr && !fl_MonitorOn) {
        fot_file->SearchFot();
        if (fotwiev.built() != nullptr) SetViewParam(*fotwiev);
    }
    // The line sets are read again at every showing, and the factors confirmed in the view
    // options come back into their fields, the snapshot and the view, over what a line set left.
    if (FMVOptions != nullptr) FMVOptions->GetProlazLn();
    if (fot_file != nullptr && !fl_MonitorOn) {
        if (fl_LoadFot) {
            const int found = SearchFiltr(fot_file->FIndex, 0, false);
            // A search already running keeps the window as it is.
            if (found != kSearchBusy) {
                index = found;
                load(index);
            }
        }
    }
    placeToolControls();
    // The viewer's cursor follows the echo unless a production mode wants it placed by hand.
    if (fl_FotView && manufacture_mode == 0) cbCursorTracking->setChecked(true);
    if (fotwiev.built() != nullptr) fotwiev->fl_manual_cursor = !cbCursorTracking->isChecked();
    applyPalette();
    if (dev_link != nullptr && !fl_MonitorOn)
        EdNd->setText(QString::number(dev_link->nd_lust > 0 && dev_link->fl_fsk == 0 ? dev_link->nd_lust
                                                                                     : dev_link->nd0));
}
