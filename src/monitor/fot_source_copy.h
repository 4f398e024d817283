// The snapshot-tree copy: every snapshot file under the photo folder copied into
// src_out_/<model name>/<version number>/cmp/fot, never over an existing file, with the list of
// files found and the list of failures written beside the tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fotcollect {

struct CopyReport {
    std::vector<std::string> files;   // every snapshot file found (fotlist.txt)
    std::vector<std::string> errors;  // one line a failure (error_log.txt)
};

// `modelNames[code - 1]` names model `code`. `progress` is told (file index, file count) before
// each file. The program's snapshot object and its folder are left as they were.
CopyReport copySourceTree(const std::string& photoFolder, const std::vector<std::string>& modelNames,
                          const std::function<void(int, int)>& progress = {});

}  // namespace fotcollect
