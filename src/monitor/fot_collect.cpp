/*
 * Plans a device's recording passes, picks a free snapshot archive name, packs a folder tree into
 * a zip and lists snapshot files. The helpers share no state. planPasses turns model, firmware,
 * starting register and mode mask into an ordered list of Recording entries. archiveName and
 * packFolder handle fot.zip-style archives in a folder. findfotfiles walks a folder tree
 * collecting matching paths.
 */
#include "monitor/fot_collect.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "link/devtypes.h"
#include "link/tlog.h"

namespace fotcollect {
namespace {

namespace fs = std::filesystem;

// Five mode passes normally; the channel-sweeping 64-beam model gets 64.
constexpr int kModePasses = 5;
constexpr int kChannelPasses = 64;
// Multi-beam models sweep only when firmware exceeds this.
constexpr int kSweepAbove = 200;
// The mode mask in modeConf is consulted only from this firmware on.
constexpr int kModeConfFrom = 308;
constexpr int kViewModeChannel = 32;
// The first pass and every 3d-model pass take kFirstCount snapshots; 64-beam passes and later
// passes of other models take kLaterCount.
constexpr int kFirstCount = 10;
constexpr int kLaterCount = 2;
// Numbered archives run from 1 to kLastArchive; from kWarnFrom on, warnOldArchives is set.
constexpr int kLastArchive = 1000;
constexpr int kWarnFrom = 100;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

bool twoWire(int model) {
    return devmodel::isTwoWire(model);
}

bool sweepsChannels(int model, int firmware) {
    // True only for the 64-beam model when the firmware gives it no beam buffer.
    return model == devmodel::k64Beam && !devmodel::hasBeamBuffer(model, firmware);
}

// Without a sweep the plan is one pass-1 recording with no value set. With a sweep each pass takes
// the next value, wrapping past passes back to 1, and skipped passes still advance it.
std::vector<Recording> planPasses(int model, int firmware, int initialReg, int modeConf) {
    const bool special = devmodel::isMultiBeam(model);
    const int passes = sweepsChannels(model, firmware) ? kChannelPasses : kModePasses;
    const bool sweeps =
        special ? firmware > kSweepAbove : initialReg >= 1 && initialReg <= 3 && !twoWire(model);
    // Non-special models start one below initialReg so pass 1 records initialReg, e.g. initialReg
    // 2 over five passes gives values 2, 3, 4, 5, 1. Special models start at value 1.
    int current = special ? 0 : initialReg - 1;
    auto countOf = [&](int pass) {
        if (model == devmodel::k3d) return kFirstCount;
        if (model == devmodel::k64Beam) return kLaterCount;
        return pass == 1 ? kFirstCount : kLaterCount;
    };
    std::vector<Recording> plan;
    for (int pass = 1; pass <= passes; ++pass) {
        Recording r;
        r.pass = pass;
        r.count = countOf(pass);
        r.useComment = !special && pass == 1;
        if (!sweeps) {
            plan.push_back(r);
            break;
        }
        ++current;
        if (current > passes) current = 1;
        // From pass 2 on, values whose bit is clear in modeConf are dropped, and pass 1 is always
        // kept. For example, initialReg 1 with modeConf 5 (bits 0 and 2) keeps values 1 and 3
        // only.
        if (pass >= 2 && !special && firmware >= kModeConfFrom && modeConf != 0 &&
            (modeConf & (1 << (current - 1))) == 0)
            continue;
        r.value = current;
        // Only the 64-beam model's recording of value kViewModeChannel asks for the view mode to
        // cycle.
        r.cycleViewMode = model == devmodel::k64Beam && current == kViewModeChannel;
        plan.push_back(r);
    }
    return plan;
}

// Returns fot.zip when it is free, otherwise the first free "fot (j).zip". A name whose existence
// check errors counts as free, since exists then returns false.
ArchiveName archiveName(const std::string& folder) {
    ArchiveName a;
    const fs::path first = fs::path(folder) / "fot.zip";
    std::error_code ec;
    if (!fs::exists(first, ec)) {
        a.path = first.string();
        return a;
    }
    for (int j = 1; j <= kLastArchive; ++j) {
        const fs::path p = fs::path(folder) / ("fot (" + std::to_string(j) + ").zip");
        if (fs::exists(p, ec)) continue;
        a.path = p.string();
        a.warnOldArchives = j >= kWarnFrom;
        return a;
    }
    // Every name is taken: an existing archive is never overwritten.
    a.warnOldArchives = true;
    return a;
}

// Returns an empty string on success. Otherwise it returns the error text after deleting the
// archive file so no partial zip stays, and an empty text becomes "zip error".
std::string packFolder(const std::string& source, const std::string& archive) {
    auto fail = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(archive, ec);
        return why.empty() ? std::string("zip error") : why;
    };
    int err = 0;
    // The reserved name holds an empty file; libzip writes a temporary beside it and renames it
    // over the target at close.
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(why);
    }
    std::error_code ec;
    const fs::path root(source);
    // Any iteration, path or add failure breaks out, and the check after the loop turns it into a
    // failure.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), root, ec);
        if (ec) break;
        // Names are relative to source with forward slashes, so entries keep the tree's layout.
        const std::string name = rel.generic_string();
        if (it->is_directory(ec)) {
            if (zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) break;
            continue;
        }
        // A named pipe or a device would be read at the archive's close and could hold the
        // program there for good: regular files only, as the snapshot reader takes them.
        if (!it->is_regular_file(ec)) {
            // Clearing the error keeps a failed type check from ending the walk and failing the
            // whole archive.
            ec.clear();
            if (oplog) oplog->Add("zip: skipped, not a regular file: " + it->path().string());
            continue;
        }
        zip_source_t* src = zip_source_file(z, it->path().c_str(), 0, -1);
        if (!src) break;
        // An existing entry of the same name is replaced instead of failing the add.
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            break;
        }
        // Level 0 asks libzip for deflate's default level.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (ec || zip_get_error(z)->zip_err != ZIP_ER_OK) {
        std::string why = ec ? ec.message() : zip_strerror(z);
        // zip_discard frees the handle without writing, then fail removes the reserved file.
        zip_discard(z);
        return fail(why);
    }
    if (zip_close(z) < 0) {
        std::string why = zip_strerror(z);
        zip_discard(z);
        return fail(why);
    }
    // An empty source leaves no archive behind libzip's close; the reserved name stays empty.
    return {};
}

// Appends to list without clearing it, depth first in path order. Names are matched
// case-insensitively but stored as found, joined to folder with '/'.
void findfotfiles(const std::string& folder, const std::string& prefix, const std::string& extension,
                  std::vector<std::string>& list) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A read error ends the listing quietly with the entries read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    const std::string pre = lower(prefix), ext = lower(extension);
    for (const fs::directory_entry& e : entries) {
        const std::string name = e.path().filename().string();
        const std::string low = lower(name);
        // Entries named src_out_ in any case are skipped, folders included.
        if (low == "src_out_") continue;
        // Symlinked folders are not entered, so a link loop cannot recurse; they fall through to
        // the name test.
        if (e.is_directory(ec) && !e.is_symlink(ec)) {
            findfotfiles(e.path().string(), prefix, extension, list);
            continue;
        }
        // The prefix may occur anywhere, but the extension must start right after the first dot.
        // With prefix fot and extension dat, Fot_01.dat passes (dot 6, match 7) but a.fot.dat
        // fails (dot 1, match 6).
        if (low.find(pre) == std::string::npos) continue;
        const std::size_t dot = low.find('.');
        const std::size_t at = low.find(ext);
        if (dot == std::string::npos || at == std::string::npos || at != dot + 1) continue;
        list.push_back(folder + "/" + name);
    }
}

}  // namespace fotcollect
