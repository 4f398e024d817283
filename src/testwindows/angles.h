// The angles of the 3D sensor's four radial HF modules (tenths of a degree in beam_angles + 1
// .. + 4): read into the four angle fields and written from them, in the production window (its
// sensor identified, angl.txt in the cmp folder) and in the 3D angles window (the link's current
// sensor, model 16 only, "angles 3d.txt" beside the program). The messages go to the window's memo.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;
class QWidget;
class TMemo;

namespace factory {
class Station;
}

namespace testwin {

class TestFrame;
struct Bench;

// An angle field's text as the word written: tenths, halves up, truncated toward zero; a text
// that is no number stands for 6000 degrees.
std::uint16_t angleWord(const QString& text, char decimalMark);
// The largest word accepted: 20 degrees.
inline constexpr std::uint16_t kMaxAngle = 200;
// The angle line (after the date and time).
std::string anglesLine(int serial, const std::array<std::uint16_t, 4>& a);

// The fields and memo of a window.
struct AngleFields {
    std::array<QLineEdit*, 4> eda;
    TMemo* mlog;
};

// Reads the four angles of the connected sensor into the fields: false on a link error.
bool readAngles(const AngleFields& w);
// The angles of the fields, checked (the first unacceptable field gets the focus), written and
// saved: the angle line, empty when nothing was written.
std::string writeAngles(factory::Station& st, const AngleFields& w, std::array<std::uint16_t, 4>& a);

// The four fields laid out in box (made their parent): two rows with their captions, the unit
// after the last.
void layAngleFields(QWidget* box, const std::array<QLineEdit*, 4>& eda);

// The decimal key filter of the four fields, Enter doing nothing.
void bindAngleKeys(const std::array<QLineEdit*, 4>& eda);

// The production window's buttons.
void getAngles3d(TestFrame& f);
void setAngles3d(TestFrame& f);

// The 3D angles window's check of its sensor, searched at address on the link's port (0: the
// link's current address): its model code when it answered and is a 3D sensor (messages in the
// memo); -1 otherwise.
int current3dModel(TMemo* mlog, int address = 0);

// The 3D angles window's buttons and their copies: where the sensor is searched and whether the
// memo starts afresh.
struct Angles3dRow {
    int address = 0;
    bool clearMemo = true;
};
// Get angles: the model code when a 3D sensor answered (its angles read into the fields, or the
// error in the memo); -1 otherwise.
int getAngles3dch(const Angles3dRow& row, const AngleFields& w);
// Set angles: the written angle line handed to keep, which stores it (false: stored nowhere, the
// closing lines are not shown).
void setAngles3dch(factory::Station& st, const Angles3dRow& row, const AngleFields& w,
                   const std::function<bool(const std::string& line)>& keep);
// The angle line as the whole of angl.txt in folder, made when missing (failures in the log).
bool keepAnglesFile(factory::Station& st, const std::string& folder, const std::string& line);

}  // namespace testwin
