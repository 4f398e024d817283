// Small helpers of the diagnostics window's files: text conversion and label colours.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

namespace diagui {

inline QString u8(const std::string& s) {
    return QString::fromStdString(s);
}

// A label's text colour (0x00BBGGRR); the colour stays readable from the label, since several
// rules act only while a caption is, or is not yet, grey.
void setColour(QLabel* label, std::uint32_t colour);
std::uint32_t colourOf(const QLabel* label);
void setBarColour(QProgressBar* bar, std::uint32_t colour);

extern const char* const kBarErrorText;

}  // namespace diagui
