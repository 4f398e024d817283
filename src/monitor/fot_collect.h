// The pieces of the debug-file collection and of the snapshot-tree copy that need no window:
// the recordings planned over a sensor's measuring modes, the archive's free name, packing the
// collected folder into a zip archive, and finding snapshot files under a folder.
#pragma once

#include <string>
#include <vector>

namespace fotcollect {

// One recording of the collection: the value written to the sweep register before it (-1: the
// register is left as it is), the snapshots it records and whether they carry "USE!".
struct Recording {
    int pass = 0;
    int value = -1;
    int count = 0;
    bool useComment = false;
    // Model 33's beam 32 needs the 3D view mode cycled before it is written.
    bool cycleViewMode = false;
};

// The two-wire models record at their current mode only.
bool twoWire(int model);

// The recordings for a sensor of `model` and `firmware`; `initialReg` its measuring mode, and
// `modeConf` the modes it allows (bit n for mode n + 1, 0 for all).
std::vector<Recording> planPasses(int model, int firmware, int initialReg, int modeConf);
// Whether the sweep runs over nch (model 33 below 349) rather than reg_w.
bool sweepsChannels(int model, int firmware);

struct ArchiveName {
    std::string path;  // empty when every name is taken: no archive is made
    bool warnOldArchives = false;
};
// fot.zip in `folder`, else the first free "fot (j).zip" with j = 1..1000.
ArchiveName archiveName(const std::string& folder);

// Packs every regular file under `source` (paths relative to it, deflated; other entries are
// skipped and logged) into `archive`, replacing the empty file that reserved the name. The
// archive is built beside its target and takes its name only when complete; on failure the
// reserved file is removed. Empty string on success, else the reason.
std::string packFolder(const std::string& source, const std::string& archive);

// Every file under `folder` (recursively; folders named "src_out_" in any case are skipped,
// symbolic links to folders are not followed) whose lower-case name contains `prefix` and whose
// extension, starting right after the name's first '.', begins with `extension`.
void findfotfiles(const std::string& folder, const std::string& prefix, const std::string& extension,
                  std::vector<std::string>& list);

}  // namespace fotcollect
