// The angles of the 3D sensor's four radial HF modules (tenths of a degree in beam_angles + 1
// .. + 4): read into the four angle fields and written from them, in the production window (its
// sensor identified, angl.txt in the cmp folder) and in the 3D angles window (the link's current
// sensor, model 16 only, "angles 3d.txt" beside the program). The messages go to the window's memo.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>

class QLineEdit;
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

// The decimal key filter of the four fields, Enter doing nothing.
void bindAngleKeys(const std::array<QLineEdit*, 4>& eda);

// The production window's buttons.
void getAngles3d(TestFrame& f);
void setAngles3d(TestFrame& f);

// The 3D angles window's check of the link's current sensor: its model code when it answered and
// is a 3D sensor (messages in the memo); -1 otherwise.
int current3dModel(TMemo* mlog);

}  // namespace testwin
