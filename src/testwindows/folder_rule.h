// The working folder of a test window as the operator leaves it: a folder that does not exist is
// the executable's folder.
#pragma once

#include <string>

namespace testwin {

// The folder typed when it exists (found without regard to case), else the executable's folder;
// empty when the typed one exists and is to stay as typed.
std::string replacementForMissingFolder(const std::string& typed);

}  // namespace testwin
