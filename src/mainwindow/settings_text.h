// Text rules shared by the settings writer and reader.
#pragma once

#include <filesystem>
#include <string>

#include "platform/delphi.h"
#include "platform/paths.h"

namespace settings_text {

// Windows folder names use '\'; a stored one is looked up with '/' and without regard to case.
inline std::string localPath(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return platform::resolveCaseInsensitive(text).string();
}

inline bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

inline bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// "TRUE"/"FALSE" in any case, or a number (0 false, any other true), as Booleans always read.
inline bool tryStrToBool(const std::string& text, bool& value) {
    if (platform::SameText(text, "true")) {
        value = true;
        return true;
    }
    if (platform::SameText(text, "false")) {
        value = false;
        return true;
    }
    std::int32_t n = 0;
    if (!platform::TryStrToInt(text, n)) return false;
    value = n != 0;
    return true;
}

}  // namespace settings_text
