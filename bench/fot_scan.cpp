// Browsing a snapshot folder: scanning 10,000 ZAP<n>.FOT files and loading each one, against
// simply listing and reading the same files. The target is a ratio within 1.3: a load costs what
// the file holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_snapshot.h"
#include "link/globals.h"
#include "monitor/fot_file.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSnapshots = 10000;

// A folder of snapshots as a recorder leaves them: extended spectra of firmware 350.
const fs::path& folder() {
    // Built once, on the first call: both benchmarks and the cleanup in main share this folder.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("fot_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        setCurrentDevice(350, 0, 0);
        TFotFile fot;
        fot.SetPath(d.string());
        fillBenchSnapshot(fot, "bench");
        // One snapshot is written as ZAP0.FOT, and its bytes are copied into ZAP1 to ZAP10000.
        // ZAP0 is removed first, so the folder holds exactly kSnapshots files, all byte-identical.
        fot.WriteToFile(0);
        std::ifstream in(d / "ZAP0.FOT", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        fs::remove(d / "ZAP0.FOT");
        for (int n = 1; n <= kSnapshots; ++n)
            std::ofstream(d / ("ZAP" + std::to_string(n) + ".FOT"), std::ios::binary) << bytes;
        return d;
    }();
    return dir;
}

void BM_ReadFilesOnly(benchmark::State& state) {
    const fs::path& dir = folder();
    // The 64 KiB buffer is reused across files; each file is read until read returns 0 or an
    // error.
    std::string buf(64 * 1024, '\0');
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            // A file that does not open is skipped, and its bytes are not counted.
            if (fd < 0) continue;
            for (ssize_t r; (r = ::read(fd, buf.data(), buf.size())) > 0;)
                total += static_cast<std::size_t>(r);
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
}

void BM_ScanAndLoadEach(benchmark::State& state) {
    const fs::path& dir = folder();
    TFotFile fot;
    fot.SetPath(dir.string());
    for (auto _ : state) {
        // The folder is rescanned in every iteration, so the scan's cost is part of the figure and
        // not only the loads.
        fot.SearchFot();
        int loaded = 0;
        // A load counts as done only when LoadFromFile returns 0; fewer than kSnapshots marks the
        // benchmark as failed.
        for (int ind : fot.FotList) loaded += fot.LoadFromFile(ind) == 0;
        if (loaded != kSnapshots) state.SkipWithError("a snapshot did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * kSnapshots);
}

BENCHMARK(BM_ReadFilesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanAndLoadEach)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The target is that scanning and loading take at most 1.3 times the plain read of the same
    // files.
    reporter.printRatio("BM_ScanAndLoadEach", "BM_ReadFilesOnly", "scan and load / read only", 1.3);
    std::error_code ec;
    // If no benchmark ran, this call still builds the folder before removing it.
    fs::remove_all(folder(), ec);
    benchmark::Shutdown();
    return 0;
}
