/*
 * Returns empty when the typed folder resolves, ignoring case, to a directory; otherwise, a failed
 * check included, the executable's folder.
 */
#include "testwindows/folder_rule.h"

#include <filesystem>

#include "platform/paths.h"

namespace testwin {

std::string replacementForMissingFolder(const std::string& typed) {
    std::error_code ec;
    if (std::filesystem::is_directory(platform::resolveCaseInsensitive(typed), ec)) return {};
    return platform::executableDir().string();
}

}  // namespace testwin
