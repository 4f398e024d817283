/*
 * Keeps the hardware test report tamper-evident. repcrcBytes turns lines into bytes, crc32buf
 * checksums them and crcLine prints the result as hex. addReportLine checks the stored checksum,
 * appends a result, decides the completion line and writes a fresh checksum line, so the last line
 * of every report it returns is the CRC line of the lines above it.
 */
#include "factory/report_crc.h"

#include <zlib.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "platform/textfile.h"

namespace factory {

namespace {
// Bytes past this count are dropped, so text beyond it in a long report does not affect the
// checksum.
constexpr std::size_t kMaxCrcBytes = 65000;
constexpr unsigned kUnitModulus = 255;
}  // namespace

// The index is the test number that addReportLine matches against; entry 0 is empty and never
// matched because that loop starts at 1.
const std::vector<std::string> kPyxPassTexts = {"",
                                                "DIP SW : OK",
                                                "Consumption current : OK",
                                                "Signal : Gain, LPF, HPF : OK",
                                                "Out 4-20mA : OK",
                                                "RTC : OK",
                                                "M-RAM  3 from 3 is OK",
                                                "Inclinometer calibration : OK",
                                                "SD OK; SD ON;",
                                                "Relay : OK",
                                                "Hardware reset done : OK",
                                                "FSK : OK",
                                                "Bluetooth : OK"};

std::uint32_t crc32buf(const std::uint8_t* buf, std::size_t len) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    while (len > 0) {
        // Chunks of 2^30 bytes fit in zlib's uInt; for example, 3·2^30 bytes take three calls,
        // each continuing from the previous crc.
        const uInt n = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
        crc = crc32(crc, buf, n);
        buf += n;
        len -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint8_t crcUnitByte(char16_t unit) {
    return static_cast<std::uint8_t>(unit % kUnitModulus);
}

std::vector<std::uint8_t> repcrcBytes(const std::vector<std::string>& lines) {
    std::vector<std::uint8_t> bytes;
    for (const std::string& line : lines) {
        // The Windows-1251 round trip turns characters the code page lacks into '?', so the
        // checksum matches the text as it is read back from the file.
        const QString written = QString::fromStdString(platform::cp1251ToUtf8(platform::utf8ToCp1251(line)));
        for (qsizetype i = written.size() - 1; i >= 0; --i) {
            // The cap is checked before each push, so the result holds exactly 65000 bytes when
            // the text is longer.
            if (bytes.size() >= kMaxCrcBytes) return bytes;
            bytes.push_back(crcUnitByte(written[i].unicode()));
        }
    }
    return bytes;
}

std::uint32_t repcrc(const std::vector<std::string>& lines) {
    const std::vector<std::uint8_t> b = repcrcBytes(lines);
    return crc32buf(b.data(), b.size());
}

std::string crcLine(const std::vector<std::string>& lines) {
    char text[9];
    // Nine chars hold the eight hex digits plus the terminating null.
    std::snprintf(text, sizeof text, "%08X", repcrc(lines));
    return text;
}

std::vector<std::string> addReportLine(const std::vector<std::string>& file, const std::string& line,
                                       const std::vector<std::string>& passtext, const std::set<int>& tests,
                                       bool& completed) {
    std::vector<std::string> lines = file;
    if (!lines.empty()) {
        const std::string stored = lines.back();
        lines.pop_back();
        // A mismatch discards the whole earlier report, not just its last line.
        if (crcLine(lines) != stored) lines.clear();
    }
    // A line of several lines goes in as the file will read them back.
    const QStringList parts =
        QString::fromStdString(line).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& p : parts) lines.push_back(p.toStdString());
    // Any earlier completion line is removed, so it is decided afresh and appears only once, just
    // before the CRC.
    lines.erase(std::remove(lines.begin(), lines.end(), std::string(kAllHardwareDone)), lines.end());
    std::set<int> open = tests;
    for (const std::string& l : lines)
        for (std::size_t j = 1; j < passtext.size(); ++j)
            if (!passtext[j].empty() && l.find(passtext[j]) != std::string::npos)
                open.erase(static_cast<int>(j));
    // An empty list of required tests completes nothing.
    completed = !tests.empty() && open.empty();
    if (completed) lines.push_back(kAllHardwareDone);
    // The checksum also covers the completion line, so that line cannot be added or removed
    // without breaking it.
    lines.push_back(crcLine(lines));
    return lines;
}

}  // namespace factory
