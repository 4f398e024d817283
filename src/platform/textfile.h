// Text files as the installations keep them: 8-bit Windows-1251 with CR LF. Reading also accepts
// UTF-8 (a file edited on Linux) and LF. Inside the program text is UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string cp1251ToUtf8(std::string_view bytes);
// Characters that Windows-1251 cannot hold become '?'.
std::string utf8ToCp1251(std::string_view text);
// True when Windows-1251 holds every character of the (well-formed UTF-8) text.
bool cp1251Holds(std::string_view text);
// True when the bytes are valid UTF-8 with at least one multi-byte sequence, or plain ASCII.
bool looksLikeUtf8(std::string_view bytes);
// Decodes file bytes (a UTF-8 BOM is dropped): each line as UTF-8 when its bytes are UTF-8, else
// as Windows-1251, so a file with lines in both keeps every line's text.
std::string decodeText(std::string_view bytes);

// The largest text file read: far above any settings file, script or log the program keeps.
constexpr std::size_t kMaxTextFileBytes = 64u << 20;

// Reads a whole file as bytes. False (and error filled) when it cannot be read, is no regular
// file (a named pipe or a device is never opened for blocking reads) or exceeds
// kMaxTextFileBytes.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes, std::string* error = nullptr);
// Reads a text file into UTF-8 lines, without line ends (CR LF, LF or a lone CR end a line; a
// last line without an end counts, an empty file has no lines).
bool readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines,
                   std::string* error = nullptr);

// Crash-safe write: the bytes go to a temporary file in the same folder, are flushed, and the
// temporary file is renamed over the old one. On any failure the old file is left whole, the
// temporary file removed, and false returned with error filled.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr);
// Lines written as Windows-1251 with CR LF after every line, through writeFileAtomic, as long as
// every line reads back the same from it. A line that would not is never written so: text the
// code page cannot hold (a folder named "Prüfung", which would come back with '?'), or text whose
// Windows-1251 bytes are UTF-8 as well (a folder named "Вікна": "Ві" is C2 B3, which reads as
// "³"). Such a file is written as UTF-8 behind a byte order mark, which readTextLines takes, so the
// file reads back as it was written.
bool writeTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                    std::string* error = nullptr);
// Appends lines (Windows-1251, CR LF) to the end of a file, creating it when missing; a line that
// would not read back from Windows-1251 (as for writeTextLines) goes in as UTF-8 (readTextLines
// reads each line in its own code page), and a file that begins with the UTF-8 byte order mark
// gets UTF-8 lines.
bool appendTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                     std::string* error = nullptr);

}  // namespace platform
