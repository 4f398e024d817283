// Files a run replaces, kept as they were until the run's outcome is known: a run that ends
// without a verdict of its own (stopped, cut short) puts the earlier files back, so that what
// stays on disk belongs to the result that stays.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace factory {

class KeptFiles {
public:
    // The earlier states are written into folder store as well, so that a run the program's end
    // cut short (a crash, a kill) leaves them behind: the next run that keeps its files there takes
    // them up as the earlier states, since the files on disk are by then the cut run's. An empty
    // store keeps them in memory only.
    void setStore(const std::filesystem::path& store);
    // The file as it is now (or that there is none), the first time it is named; later calls for
    // the same file keep the first state. An existing file is found without regard to case.
    void keep(const std::filesystem::path& path);
    // Every kept file within folder back as it was (a file that was not there is removed); an
    // empty folder means all of them. The files put back are forgotten.
    void restore(const std::filesystem::path& folder = {});
    // Forgets every kept file: the run's own files stay.
    void clear();
    bool empty() const { return files_.empty(); }

private:
    struct Earlier {
        std::filesystem::path path;
        bool existed = false;
        std::string bytes;
    };
    // The store's entry of a file: <key>.path names it, <key>.bytes holds what it was (none when
    // the file was not there).
    std::filesystem::path entry(const std::filesystem::path& path, const char* ext) const;
    void store(const Earlier& e) const;
    void unstore(const Earlier& e) const;
    std::vector<Earlier> files_;
    std::filesystem::path store_;
};

}  // namespace factory
