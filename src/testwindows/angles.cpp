/*
 * Moves the four beam angles between the sensor's registers and four text fields, for two windows.
 * Reading fetches four words starting one past regmap::beam_angles and shows each in degrees with
 * the system decimal mark. Writing converts the field texts with angleWord, rejects any word above
 * kMaxAngle, writes the words, reads the serial number and builds the dated angle line. The
 * production window identifies the sensor with ConBroadcast and keeps the line in its cmp folder
 * through setdir and keepAnglesFile. The 3D angles window checks the link's current sensor with
 * current3dModel and hands the line to the caller's keep function.
 */
#include "testwindows/angles.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <filesystem>

#include "factory/bus_records.h"
#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/test_frame.h"

namespace fs = std::filesystem;

namespace testwin {

namespace {
// Chosen so that a text that is no number gives the word 60000, far above kMaxAngle, and is
// therefore rejected as an unacceptable angle.
constexpr double kNotANumber = 6000;
constexpr const char* kConnect = "Communication error. Connect the sensor.";

std::array<QLineEdit*, 4> fieldsOf(TestFrame& f) {
    return {f.eda2, f.eda3, f.eda4, f.eda5};
}
}  // namespace

std::uint16_t angleWord(const QString& text, char decimalMark) {
    std::string s = text.trimmed().toStdString();
    // The system decimal mark only.
    if (decimalMark != '.' && s.find('.') != std::string::npos) s = "x";
    for (char& c : s)
        if (c == decimalMark) c = '.';
    char* end = nullptr;
    double v = s.empty() ? kNotANumber : std::strtod(s.c_str(), &end);
    // Nothing parsed, trailing characters or an infinite or NaN result all count as no number, the
    // same as an empty text.
    if (!s.empty() && (end == s.c_str() || *end != '\0' || !std::isfinite(v))) v = kNotANumber;
    // Example with a comma mark: "12,34" becomes 12.34, then 123.4 + 0.5 = 123.9, truncated to
    // 123. "-0.3" gives -2.5, truncated to -2, which wraps to 65534 and fails the range check.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::trunc(v * 10 + 0.5)));
}

std::string anglesLine(int serial, const std::array<std::uint16_t, 4>& a) {
    return platform::Format(" S/N=%d > a2=%d; a3=%d; a4=%d; a5=%d;", serial, a[0], a[1], a[2], a[3]);
}

bool readAngles(const AngleFields& w) {
    std::uint16_t a[4] = {};
    // A register base of zero is treated as no mapped sensor and reported like a link failure.
    if (regmap::beam_angles == 0 || !readRegisters(regmap::beam_angles + 1, a, 4, manio::kMapped)) {
        w.mlog->Add(kConnect);
        return false;
    }
    for (int i = 0; i < 4; ++i)
        w.eda[static_cast<std::size_t>(i)]->setText(
            QString::fromStdString(platform::FormatV("%3.1f", {a[i] / 10.0}, dec_sep)));
    w.mlog->Add("Angles reading done");
    return true;
}

std::string writeAngles(factory::Station& st, const AngleFields& w, std::array<std::uint16_t, 4>& a) {
    // All four words are converted before any is checked, so the fields are scanned in order and
    // the first one out of range takes the focus.
    for (std::size_t i = 0; i < 4; ++i) a[i] = angleWord(w.eda[i]->text(), dec_sep);
    for (std::size_t i = 0; i < 4; ++i) {
        if (a[i] <= kMaxAngle) continue;
        w.eda[i]->setFocus();
        w.mlog->Add("Unacceptable angle. Must be 0 to 20 deg.");
        return {};
    }
    if (regmap::beam_angles == 0 || !writeRegisters(regmap::beam_angles + 1, a.data(), 4, manio::kMapped)) {
        w.mlog->Add(kConnect);
        return {};
    }
    std::uint16_t serial = 0;
    // The serial number is read only after the angles were written, for the angle line.
    if (!readRegister(regmap::znum, serial, manio::kMapped)) {
        w.mlog->Add("Communication error");
        return {};
    }
    // The line starts with the current time, followed by the serial number and the four words.
    const std::string line = nowText() + anglesLine(serial, a);
    w.mlog->Add(line);
    st.sbp();
    return line;
}

void getAngles3d(TestFrame& f) {
    Bench b = f.bench();
    if (ConBroadcast(b, false, false)) readAngles({fieldsOf(f), f.mlog});
}

namespace {
// These closing lines are shown only after the angle line was stored.
void anglesWritten(TMemo* mlog, const std::array<std::uint16_t, 4>& a) {
    mlog->Add(platform::Format("W %d..%d: (%d; %d; %d; %d;)", regmap::beam_angles + 1,
                               regmap::beam_angles + 5, a[0], a[1], a[2], a[3]));
    mlog->Add("Angles writing done");
}
}  // namespace

bool keepAnglesFile(factory::Station& st, const std::string& folder, const std::string& line) {
    try {
        // makeFolder may throw. Its message goes to the station log, and nothing is written.
        makeFolder(folder, "Coud not create ");
    } catch (const std::exception& e) {
        st.log(e.what());
        return false;
    }
    // The file holds only this line, so each write replaces the previous one.
    if (!platform::writeTextLines(fs::path(folder) / "angl.txt", {line})) {
        st.log("Error open file: " + (fs::path(folder) / "angl.txt").string());
        return false;
    }
    return true;
}

void setAngles3d(TestFrame& f) {
    Bench b = f.bench();
    // setdir must succeed first because it sets run.cmpdir, the folder where the angle file is
    // kept.
    if (!ConBroadcast(b, false, false) || setdir(b, false) != 0) return;
    std::array<std::uint16_t, 4> a{};
    const std::string line = writeAngles(f.station, {fieldsOf(f), f.mlog}, a);
    if (line.empty() || !keepAnglesFile(f.station, f.run.cmpdir, line)) return;
    anglesWritten(f.mlog, a);
}

void layAngleFields(QWidget* box, const std::array<QLineEdit*, 4>& eda) {
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    const char* captions[] = {"ang2", "ang3", "ang4", "ang5"};
    for (int i = 0; i < 4; ++i) {
        eda[static_cast<std::size_t>(i)]->setParent(box);
        // Field i goes to row i/2, with its caption at column (i%2)*2 and the field beside it. For
        // example, ang4 (i=2) lands in row 1 at columns 0 and 1, which leaves column 4 of row 1
        // free for the unit label.
        grid->addWidget(new QLabel(QString::fromUtf8(captions[i]), box), i / 2, (i % 2) * 2);
        grid->addWidget(eda[static_cast<std::size_t>(i)], i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("deg"), box), 1, 4);
}

void bindAngleKeys(const std::array<QLineEdit*, 4>& eda) {
    for (QLineEdit* e : eda)
        platform::FieldEvents::attach(e, [e](platform::KeyChar& key) {
            filterKey(kDecimalNoEnter, key, e->text(), static_cast<char16_t>(dec_sep));
        });
}

int current3dModel(TMemo* mlog, int address) {
    if (!dev_link) {
        mlog->Add(kConnect);
        return -1;
    }
    // An address of 0 searches the link's current address nd0 on the link's port.
    manio::search(dev_link->ncom0, address != 0 ? address : dev_link->nd0);
    std::uint16_t tip = 0;
    // A t_connect below 2 means no sensor answered the search.
    if (dev_link->t_connect < 2 || !readRegister(regmap::tip, tip, manio::kMapped)) {
        mlog->Add(kConnect);
        return -1;
    }
    // The model is the low byte of the type word.
    const int model = tip & 0xFF;
    if (model != devmodel::k3d) {
        mlog->Add("Only for 3d sensor");
        return -1;
    }
    return model;
}

int getAngles3dch(const Angles3dRow& row, const AngleFields& w) {
    if (row.clearMemo) w.mlog->Clear();
    const int model = current3dModel(w.mlog, row.address);
    // The model is returned even when the read fails; the read error is already in the memo.
    if (model >= 0) readAngles(w);
    return model;
}

void setAngles3dch(factory::Station& st, const Angles3dRow& row, const AngleFields& w,
                   const std::function<bool(const std::string& line)>& keep) {
    if (row.clearMemo) w.mlog->Clear();
    if (current3dModel(w.mlog, row.address) < 0) return;
    std::array<std::uint16_t, 4> a{};
    const std::string line = writeAngles(st, w, a);
    // When keep reports failure, the closing lines are not shown.
    if (line.empty() || !keep(line)) return;
    anglesWritten(w.mlog, a);
}

}  // namespace testwin
