/*
 * Edits one numeric parameter whose kind comes from the monitor's WriteParamType. SetParamValue
 * checks the 0..65535 range and then routes by kind. VNum goes into the snapshot file, MaxAmp goes
 * to the view's vertical scale, and AKor, KUsil and NMax1 go into the snapshot through
 * editSnapshot. Every other kind goes to sensor registers through writeDevice, which for the REG
 * kinds also copies the value into the sensor's per-mode records. GetParamValue reads the same
 * values back as text, connecting to the sensor first when no connection is open. The editor
 * window passes every typed key through Edit1KeyPress: Enter on an empty field fetches the present
 * value, and Enter on a number applies it and closes the window on success.
 */
#include "monitor/fm_set_param.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/timescale.h"
#include "platform/ui/field_events.h"

platform::LazyWindow<TfmSetParam> fmSetParam;
// FormShow recomputes this at every showing, so '.' only lasts until the editor is first shown.
char setparam_mark = '.';

namespace {

constexpr int kLinkErrorMessage = 14;
constexpr int kWriteAttempts = 50;
constexpr std::uint16_t kReadAttempts = 50;
constexpr std::uint16_t kRecordLengthAttempts = 10;
// The number of per-mode records each REG kind rewrites; each record lies one record length
// further on.
constexpr int kRecords = 5;
constexpr int kBroadcastAddress = 255;
// sconnect: search the address, ending an open connection first; caller code of the editor.
constexpr int kReconnect = 1, kWhoSetParam = 48;
// The editor shows "OK" this long before it closes.
constexpr int kOkShownMs = 300;
// Deviation values from this up are kept in Hz; below it the sensor counts in its own steps.
constexpr double kDevInHz = 100.0;
// Sensor counts per unit of DEV while deviation is not kept in Hz: 10 becomes trunc(12.8 + 0.5) =
// 13 on write, and 13 reads back as Round(10.16) = 10.
constexpr double kDevStep = 1.28;
// Counts per unit of SIN: 10 is written as Round(25.6) = 26 and read back as Round(26 / 2.56) =
// 10.
constexpr double kSinStep = 2.56;
// From this firmware an extended spectrum is stored packed; below it the file keeps it unpacked
// and a new file version could not hold it.
constexpr int kFirstPackedFirmware = 30;
// Stored as NVer in every snapshot that editSnapshot changes.
constexpr double kEditedVersion = 8.981;
// The file's reg value that marks an extended spectrum; snapshotVersionHolds compares it with the
// firmware.
constexpr int kKindExtended = 9;

enum Kind {
    kF0 = 1,
    kDev = 2,
    kSin = 3,
    kZl0Reg = 7,
    kF0Reg = 8,
    kSinReg = 9,
    kVNum = 10,
    kMaxAmp = 11,
    kAKor = 12,
    kKUsil = 13,
    kNMax1 = 14,
    kDevReg = 15
};

void logop(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// Needs a loaded file. The isnan test matters because !(NaN < 100) alone would be true and would
// treat a NaN deviation as Hz.
bool devInHz() {
    return fot_file != nullptr && !(fot_file->dev < kDevInHz) && !std::isnan(fot_file->dev);
}

std::int64_t trunc(double x) {
    return platform::Trunc(x);
}

void refuse(const std::string& text) {
    platform::showMessage(text);
}

// This is the monitor's index when the monitor window exists, otherwise the loaded file's FIndex,
// otherwise 0.
int snapshotIndex() {
    return Form7.built() != nullptr ? Form7->index : (fot_file != nullptr ? fot_file->FIndex : 0);
}

// A live frame, running or left unsaved by a stopped monitor, has no file of its own: its index
// is that of another snapshot, which the correction must not replace.
bool frameHasFile() {
    // With no monitor window, the snapshot on show can only come from a file.
    if (Form7.built() == nullptr) return true;
    // A running monitor, or a Save button still enabled outside view mode, marks the frame as live
    // and unsaved.
    return !Form7->fl_MonitorOn && !(Form7->BTSave->isEnabled() && !fl_viewmode);
}

// The corrected snapshot goes back to its own file; with none on show there is none to rewrite,
// and a frame without a file is corrected in memory only.
void writeBack() {
    // A negative index means no snapshot is on show.
    if (snapshotIndex() >= 0 && frameHasFile()) fot_file->WriteToFile(snapshotIndex());
}

// The register, the words and the per-record offset of a device kind.
struct DeviceWrite {
    int reg = 0;
    std::uint16_t words[2]{};
    int count = 1;
    // The offset is added to regtab and to each record's start; the REG kinds set 3, 4, 6 or 7.
    int recordOffset = -1;  // -1: no per-mode records
};

// Fills d for a device kind and returns false for any other kind or for a refused ZL0 code;
// d.count is 2 only for F0.
bool deviceWrite(int kind, double v, DeviceWrite& d) {
    switch (kind) {
        case kF0:
        case kF0Reg: {
            d.reg = regmap::f0_alt;
            d.count = 2;
            if (!devInHz()) {
                // In sensor counts F0 is split into a high and a low 16-bit word: a count of
                // 131077 gives words 2 and 5.
                const std::int64_t n = trunc(v * kF0Step + 0.5);
                d.words[0] = platform::Word(n / 65536);
                d.words[1] = platform::Word(n % 65536);
            } else {
                // In Hz the integer part goes in the first word and the fraction in 1/65536 steps:
                // 50.5 gives 50 and 32768.
                d.words[0] = platform::Word(trunc(v));
                d.words[1] = platform::Word(trunc((v - std::trunc(v)) * 65536));
            }
            if (kind == kF0Reg) d.recordOffset = 4;
            return true;
        }
        case kDev:
        case kDevReg:
            d.reg = regmap::dev_alt;
            d.words[0] = platform::Word(devInHz() ? trunc(v + 0.5) : trunc(v * kDevStep + 0.5));
            if (kind == kDevReg) d.recordOffset = 3;
            return true;
        case kSin:
        case kSinReg:
            d.reg = regmap::sin_alt;
            d.words[0] = platform::Word(platform::Round(v * kSinStep));
            if (kind == kSinReg) d.recordOffset = 6;
            return true;
        case kZl0Reg: {
            // The code is the distance difference in tenths plus the file's zl0: dalnost 12.0, v
            // 11.5 and zl0 100 give 5 + 100 = 105. The subtraction can make it negative, hence the
            // check below.
            const std::int64_t code = platform::Round((fot_file->dalnost - v) * 10.0) + fot_file->zl0;
            if (code < 0 || code > 65535) {
                refuse("ZL0 code must be in range 0..65535");
                return false;
            }
            d.reg = regmap::zl0;
            d.words[0] = static_cast<std::uint16_t>(code);
            d.recordOffset = 7;
            return true;
        }
        default:
            return false;
    }
}

// Writes the main register first, then reads the record length and rewrites the value into each
// per-mode record. Any link failure returns at once, so the writes already made stay in the
// sensor.
int writeDevice(int kind, double v) {
    DeviceWrite d;
    if (!deviceWrite(kind, v, d)) return setparam::kRefused;
    if (WriteRegs(static_cast<std::uint16_t>(d.reg), d.words, static_cast<std::uint16_t>(d.count), false,
                  kWriteAttempts, false) != 0) {
        logop(msg(kLinkErrorMessage));
        return setparam::kLinkError;
    }
    logop("W" + platform::IntToStr(d.reg) + "," + platform::IntToStr(platform::Round(v)) + " OK");
    if (d.recordOffset < 0) return setparam::kDone;

    std::uint16_t len = 0;
    // The length is the register distance from one record's start to the next.
    if (ReadRegs(static_cast<std::uint16_t>(regmap::regtab_len), 1, &len, kRecordLengthAttempts, -1) != 0) {
        logop(msg(kLinkErrorMessage));
        return setparam::kLinkError;
    }
    // The records keep F0's two words the other way round.
    std::uint16_t words[2] = {d.words[0], d.words[1]};
    // F0 values 2 and 5 go to the main register as 2,5 and to each record as 5,2.
    if (d.count == 2) std::swap(words[0], words[1]);
    for (int i = 0; i < kRecords; ++i) {
        // With offset 4 and length 20, the records get regtab+4, regtab+24, up to regtab+84, kept
        // within a 16-bit word.
        const int reg = platform::Word(regmap::regtab + d.recordOffset + len * i);
        if (WriteRegs(static_cast<std::uint16_t>(reg), words, static_cast<std::uint16_t>(d.count), false,
                      kWriteAttempts, false) != 0) {
            logop(msg(kLinkErrorMessage));
            return setparam::kLinkError;
        }
        logop("W" + platform::IntToStr(reg) + ":" + platform::IntToStr(words[0]) + "," +
              platform::IntToStr(d.count == 2 ? words[1] : 0) + " OK");
    }
    return setparam::kDone;
}

// Kinds 12 to 14 rewrite the snapshot in the newer file version.
bool snapshotVersionHolds() {
    // Only an extended spectrum from firmware below 30 is refused; every other snapshot can take
    // the edit.
    if (fot_file->reg == kKindExtended && fot_file->VerBP < kFirstPackedFirmware) {
        refuse("This snapshot's spectrum is stored unpacked (firmware below 30): the value cannot be kept");
        return false;
    }
    return true;
}

int editSnapshot(int kind, double v) {
    TFotFile& f = *fot_file;
    switch (kind) {
        case kAKor:
            // The comma operator shows the message and then returns kRefused.
            if (v < 0.01) return refuse("AKor must be in 1..65535"), setparam::kRefused;
            if (!snapshotVersionHolds()) return setparam::kRefused;
            f.AKor = static_cast<std::int32_t>(platform::Round(v));
            break;
        case kKUsil:
            if (v < 0.01) return refuse("10x KUsil must be greater than 0"), setparam::kRefused;
            if (!snapshotVersionHolds()) return setparam::kRefused;
            f.KUsil = v;
            break;
        default:  // kNMax1
            // SetParamValue sends only kinds 12 to 14 here, so the default is NMax1. It must not
            // exceed the file's NSP word, and the edit is marked in the snapshot's comment.
            if (v > f.parWord(regmap::NSP)) return refuse("Nmax1 must be < NSP"), setparam::kRefused;
            if (!snapshotVersionHolds()) return setparam::kRefused;
            f.setParWord(regmap::nmax1, static_cast<int>(platform::Round(v)));
            f.comment += " nmax1";
            break;
    }
    // The file version is stamped before writeBack, so the rewritten file carries it.
    f.NVer = kEditedVersion;
    // While the monitor is running, the change stays in the in-memory snapshot.
    if (Form7.built() == nullptr || !Form7->fl_MonitorOn) writeBack();
    return setparam::kDone;
}

}  // namespace

const char* setParamCaption(int kind) {
    switch (kind) {
        case kF0:
            return "Set F0";
        case kDev:
            return "Set DEV";
        case kSin:
            return "Set SIN";
        case kZl0Reg:
            return "Set ZL0(REG)";
        case kF0Reg:
            return "Set F0(REG)";
        case kSinReg:
            return "Set SIN(REG)";
        case kVNum:
            return "Set VNum";
        case kMaxAmp:
            return "Set MaxAmp";
        case kAKor:
            return "Set AKor";
        case kKUsil:
            return "Set KUsil";
        case kNMax1:
            return "Set NMax1";
        case kDevReg:
            return "Set DEV(REG)";
        default:
            return "";
    }
}

int SetParamValue(int kind, double v) {
    // Every kind needs a loaded file, even the device kinds. Text that does not parse arrives as
    // -1 and is refused by the range check.
    if (fot_file == nullptr) return setparam::kRefused;
    if (v < 0 || v > 65535) {
        refuse("Parameter value must be in range 0..65535");
        return setparam::kRefused;
    }
    switch (kind) {
        case kVNum:
            // Unlike editSnapshot, VNum is written back even while the monitor runs, still subject
            // to writeBack's own checks.
            fot_file->vnum = platform::Word(platform::Round(v));
            writeBack();
            return setparam::kDone;
        case kMaxAmp:
            if (v < 0.01) {
                refuse("Max Amplitude must be in 1..65535");
                return setparam::kRefused;
            }
            // Without a made view, MaxAmp changes nothing but still reports done.
            if (fotwiev.built() != nullptr) {
                fotwiev->SetKMass(platform::Word(platform::Round(v)));
                fotwiev->CalcWin();
                fotwiev->Paint();
                if (fmSetParam.built() != nullptr)
                    fmSetParam->Edit1->setText(QString::number(platform::Round(fotwiev->TopSetkaAmp)));
            }
            return setparam::kDone;
        case kAKor:
        case kKUsil:
        case kNMax1:
            return editSnapshot(kind, v);
        default:
            // Unknown kinds end here too and come back as kRefused from deviceWrite's default.
            return writeDevice(kind, v);
    }
}

// File-held kinds come straight from the file or view; device kinds map to a read register and
// need a connected sensor.
void GetParamValue(int kind, std::string& text) {
    text.clear();
    if (fot_file == nullptr) return;
    switch (kind) {
        case kVNum:
            text = platform::IntToStr(fot_file->vnum);
            return;
        case kMaxAmp:
            if (fotwiev.built() != nullptr)
                text = platform::IntToStr(platform::Round(fotwiev->TopSetkaAmp + 0.5));
            return;
        case kAKor:
            text = platform::IntToStr(fot_file->AKor);
            return;
        case kKUsil:
            text = platform::FloatToStr(fot_file->KUsil);
            return;
        default:
            break;
    }
    int reg = 0;
    switch (kind) {
        case kF0:
        case kF0Reg:
            reg = regmap::f0;
            break;
        case kDev:
        case kDevReg:
            reg = regmap::dev;
            break;
        case kSin:
        case kSinReg:
            reg = regmap::sin;
            break;
        case kZl0Reg:
            reg = regmap::zl0;
            break;
        default:
            return;
    }
    if (!dev_link) return;
    // A t_connect below 2 counts as no connection. Node 0 is searched through the broadcast
    // address, and the link is checked again after the attempt.
    if (dev_link->t_connect < 2) {
        const int address = dev_link->nd0 == 0 ? kBroadcastAddress : dev_link->nd0;
        dev_link->sconnect(dev_link->ncom0, address, tcol::SearchMode::Search, kReconnect, kWhoSetParam);
        if (!dev_link || dev_link->t_connect < 2) {
            logop(msg(kLinkErrorMessage));
            if (Form7.built() != nullptr)
                Form7->ShowStatus(msg(kLinkErrorMessage), 0, platform::colors::clRed);
            return;
        }
    }
    std::uint16_t w[2]{};
    // Two words are always read, but only F0 uses the second.
    if (ReadRegs(static_cast<std::uint16_t>(reg), 2, w, kReadAttempts, -1) != 0) {
        logop(msg(kLinkErrorMessage));
        text = "-1";
        return;
    }
    if (reg == regmap::f0) {
        // In Hz, 50 and 32768 become "50.5". In counts, the two words are joined as w0*65536+w1
        // and divided by kF0Step.
        text = devInHz() ? platform::Format("%4.1f", w[0] + w[1] / 65536.0)
                         : platform::IntToStr(platform::Round((w[0] * 65536.0 + w[1]) / kF0Step));
    } else if (reg == regmap::dev) {
        text = platform::IntToStr(devInHz() ? w[0] : platform::Round(w[0] / kDevStep));
    } else if (reg == regmap::sin) {
        text = platform::IntToStr(platform::Round(w[0] / kSinStep));
    } else {
        text = platform::IntToStr(w[0]);
    }
    logop("R" + platform::IntToStr(reg) + "," + text + " OK");
}

// The editor holds one bold line edit; every key typed in it passes through eventFilter.
TfmSetParam::TfmSetParam(QWidget* parent)
    : platform::Form("fmSetParam", QString::fromUtf8("Параметр"), parent) {
    auto* layout = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    QFont font = Edit1->font();
    font.setBold(true);
    font.setPixelSize(19);
    Edit1->setFont(font);
    Edit1->installEventFilter(this);
    layout->addWidget(Edit1);
    resize(131, 89);
}

void TfmSetParam::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormShow();
}

void TfmSetParam::FormShow() {
    double probe = 0;
    setparam_mark = platform::TryStrToFloat("0.1", probe, dec_sep) && probe <= 1.0 ? '.' : ',';
    Edit1->clear();
    Edit1->setFocus();
    const int kind = Form7.built() != nullptr ? Form7->WriteParamType : 0;
    // Kind 0 means no monitor window, and the title stays as it was.
    if (kind != 0) setWindowTitle(QString::fromLatin1(setParamCaption(kind)));
}

// Maps the key to a character for Edit1KeyPress. A cleared character is swallowed. An unchanged
// one lets the line edit handle the key itself. A changed one, such as a decimal mark turned into
// setparam_mark, is inserted in place of the typed key.
bool TfmSetParam::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Edit1 || event->type() != QEvent::KeyPress)
        return platform::Form::eventFilter(watched, event);
    const auto* ke = static_cast<QKeyEvent*>(event);
    QChar key;
    switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = QChar('\r');
            break;
        case Qt::Key_Escape:
            key = QChar(27);
            break;
        case Qt::Key_Backspace:
            key = QChar('\b');
            break;
        default:
            // Keys without text are not passed to the handler.
            if (ke->text().isEmpty()) return false;  // cursor and modifier keys edit as usual
            key = ke->text().at(0);
            break;
    }
    const QChar typed = key;
    Edit1KeyPress(key);
    if (key.isNull()) return true;
    if (key == typed) return false;
    Edit1->insert(QString(key));
    return true;
}

// Digits and backspace pass. decimalKey decides whether a typed mark is accepted and which mark it
// becomes. Every other key is dropped, and Esc and Enter then act.
void TfmSetParam::Edit1KeyPress(QChar& key) {
    const QChar c = key;
    if (platform::isDigit(c.unicode())) return;
    if (c == '\b') return;
    platform::KeyChar mark = c.unicode();
    if (platform::decimalKey(mark, Edit1->text(), setparam_mark)) {
        key = QChar(mark);
        return;
    }
    key = QChar();
    if (c.unicode() == 27) {
        reject();
        return;
    }
    if (c != '\r') return;
    const int kind = Form7.built() != nullptr ? Form7->WriteParamType : 0;
    // Enter on an empty field fetches the present value and selects it, so the next digit typed
    // replaces it.
    if (Edit1->text().isEmpty()) {
        std::string text;
        GetParamValue(kind, text);
        Edit1->setText(QString::fromStdString(text));
        Edit1->selectAll();
        return;
    }
    double v = 0;
    if (!platform::TryStrToFloat(Edit1->text().toStdString(), v, dec_sep)) v = -1;
    const int r = SetParamValue(kind, v);
    if (r == setparam::kDone) {
        Edit1->setText(QStringLiteral("OK"));
        // processMessages lets "OK" paint before the scaled wait, and then the editor accepts.
        platform::processMessages();
        platform::preciseWaitMs(platform::scaledMs(kOkShownMs));
        accept();
    } else if (r == setparam::kLinkError) {
        // A refusal has already shown its message. On both outcomes the editor stays open for
        // another value.
        platform::showMessage(msg(kLinkErrorMessage));
    }
}
