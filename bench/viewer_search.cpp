// The snapshot viewer's search through a folder, against reading the same files plainly:
// (a) 10,000 snapshots of which only the last passes the filter: a search from the first against
//     `cat` of the folder's files, target within 3;
// (b) snapshots at indexes 1 and 9,000,000, only the second passing, against a folder of
//     snapshots 1 and 2: target within 2 (a sparse folder costs what it holds);
// (c) the worst lateness of a 50 ms timer of the window during (a): target 100 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench_snapshot.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSnapshots = 10000;
constexpr int kFarIndex = 9000000;
const char kWanted[] = "wanted";

fs::path makeDir(const std::string& name) {
    const fs::path d = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

// One extended spectrum of firmware 350, as its bytes.
std::string snapshotBytes(const fs::path& dir, const std::string& comment) {
    TFotFile fot;
    fot.SetPath(dir.string());
    regmap_init(350, 0, 0);
    fot.nd = 7;
    fot.per[0] = 1000;
    fot.setParWord(regmap::reg, 1);
    fillBenchSnapshot(fot, comment);
    fot.WriteToFile(0);
    std::ifstream in(dir / "ZAP0.FOT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(dir / "ZAP0.FOT");
    return bytes;
}

void writeSnapshot(const fs::path& dir, int index, const std::string& bytes) {
    std::ofstream(dir / ("ZAP" + std::to_string(index) + ".FOT"), std::ios::binary) << bytes;
}

struct Folders {
    fs::path full = makeDir("viewer_bench_full");
    fs::path sparse = makeDir("viewer_bench_sparse");
    fs::path dense = makeDir("viewer_bench_dense");
    Folders() {
        const std::string other = snapshotBytes(full, "other");
        const std::string wanted = snapshotBytes(full, kWanted);
        for (int n = 1; n < kSnapshots; ++n) writeSnapshot(full, n, other);
        writeSnapshot(full, kSnapshots, wanted);
        writeSnapshot(sparse, 1, other);
        writeSnapshot(sparse, kFarIndex, wanted);
        writeSnapshot(dense, 1, other);
        writeSnapshot(dense, 2, wanted);
    }
    ~Folders() {
        std::error_code ec;
        for (const fs::path& d : {full, sparse, dense}) fs::remove_all(d, ec);
    }
};

Folders& folders() {
    static Folders f;
    return f;
}

// The window's 50 ms timer: the longest it waited beyond its interval.
struct Lateness {
    Clock::time_point last;
    double worstMs = 0;
    void tick() {
        const Clock::time_point now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - last).count() - 50.0;
        worstMs = std::max(worstMs, late);
        last = now;
    }
};
Lateness lateness;

// A search from the first snapshot of `dir` for the one whose comment is kWanted.
int searchFolder(const fs::path& dir) {
    fot_file->SetPath(dir.string());
    fot_file->SearchFot();
    return Form7->SearchFiltr(fot_file->firstIndex, 0, false);
}

void BM_CatFolder(benchmark::State& state) {
    const std::string cmd = "cat '" + folders().full.string() + "'/ZAP* > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    }
}

void BM_SearchFolder(benchmark::State& state) {
    const fs::path& dir = folders().full;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [] { lateness.tick(); });
    for (auto _ : state) {
        lateness.last = Clock::now();
        timer.start();
        const int found = searchFolder(dir);
        // The window's event loop takes the timer up again as soon as the search returns.
        lateness.tick();
        timer.stop();
        if (found != kSnapshots) state.SkipWithError("the last snapshot was not found");
    }
}

void BM_SearchSparse(benchmark::State& state) {
    for (auto _ : state)
        if (searchFolder(folders().sparse) != kFarIndex) state.SkipWithError("not found");
}

void BM_SearchDense(benchmark::State& state) {
    for (auto _ : state)
        if (searchFolder(folders().dense) != 2) state.SkipWithError("not found");
}

BENCHMARK(BM_CatFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchDense)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SearchSparse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setCurrentDevice(350, 0, 0);
    TFotFile fot;
    fot_file = &fot;
    auto options = std::make_unique<TFMVOptions>();
    FMVOptions = options.get();
    auto form = std::make_unique<TForm7>();
    Form7 = form.get();
    options->edComment->setText(QString::fromLatin1(kWanted));
    folders();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SearchFolder", "BM_CatFolder", "(a) search of 10,000 / cat of the same files",
                        3.0);
    reporter.printRatio("BM_SearchSparse", "BM_SearchDense", "(b) snapshots 1 and 9,000,000 / 1 and 2", 2.0);
    if (reporter.seconds.count("BM_SearchFolder") != 0)
        std::printf("(c) worst lateness of a 50 ms timer during (a): %.1f ms (target: 100 ms) %s\n",
                    lateness.worstMs, lateness.worstMs <= 100.0 ? "OK" : "TOO LATE");

    form.reset();
    options.reset();
    Form7 = nullptr;
    FMVOptions = nullptr;
    fot_file = nullptr;
    benchmark::Shutdown();
    return 0;
}
