// Normalisation with comparison over a work tree of 200 units, against copying the same snapshots
// to the same places through the program's crash-safe writer (temporary file, flush, rename),
// which every snapshot write of the program goes through. Target: a ratio within 1.5; a missed
// target exits with status 1. The ratio to plain copies (no flush) is printed for the record: it
// says more of the disk at hand than of the program. The tree goes to the temporary folder (TMPDIR).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_snapshot.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/man_norm.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUnits = 200;
// Reading, correcting and writing a snapshot costs little more than writing its bytes safely.
constexpr double kTarget = 1.5;
constexpr int kModel = 3;  // 7-2s: its whole comparison plan is copied

struct Point {
    fs::path folder;
    fs::path normalised;  // the normalised copy's folder
    int cmp = 0;          // CMP file number, 0 when the plan does not name the point
};

struct Tree {
    fs::path root, work, exe;
    std::vector<std::vector<Point>> units;
};

TfmManufacture* window = nullptr;

void writeSnapshot(const fs::path& dir, int index, const std::string& comment) {
    fs::create_directories(dir);
    TFotFile fot;
    fot.SetPath(dir.string());
    fillBenchSnapshot(fot, comment);
    fot.WriteToFile(index);
}

// Each unit as the capture leaves it: every point of the model's plan with a single shot and the
// averaged one, and the unit's amplitude file.
const Tree& tree() {
    static const Tree t = [] {
        Tree t;
        t.root = fs::temp_directory_path() / ("norm_bench_" + std::to_string(::getpid()));
        t.work = t.root / "work";
        t.exe = t.root / "exe";
        fs::create_directories(t.exe);
        manRun.man_dir = t.work.string();
        const std::string model = getdevname(kModel);
        for (int vn = 1; vn <= kUnits; ++vn) {
            std::vector<Point> points;
            for (const TCmpEntry& e : cmp_plan[kModel]) {
                if (e.n == 0) continue;
                const std::string pos = positionName(e.pos);
                const std::string folder = window->Get_Dir(
                    manRun.man_dir, pos, static_cast<std::uint16_t>(vn), 1, e.range, kModel, e.u, e.r);
                Point p;
                p.folder = folder;
                p.cmp = e.n;
                p.normalised = t.work / "Нормированные" / model /
                               platform::Format("%s%s/u%d/r%d", pos,
                                                e.range > 1 ? std::to_string(e.range) : "", e.u, e.r);
                writeSnapshot(p.folder, 1, "single shot");
                writeSnapshot(p.folder, 2, "Average spectrum: | point");
                points.push_back(p);
            }
            const fs::path unit = t.work / model / std::to_string(vn);
            std::vector<std::string> ampl{"12.12.2026 10:00:00", "VNum=1; Leica=  1000.0; SSE=0; KU=2.50",
                                          "ZL0 =   500; (reg = 3; usil = 1; dl = 0.0)", std::string(52, '=')};
            for (int r = 1; r <= 4; ++r) {
                ampl.push_back(
                    platform::Format("REG = %d; F0 = 24.0; Dev = 960; zl00 =   500; lz = 0;***********", r));
                for (int u = 0; u <= 3; ++u)
                    ampl.push_back(platform::Format(
                        "  Usil = %d; Amp = %5d; dA =  1%%; L =  1000.0; dL = 0.1;", u, 100 + 10 * u + r));
            }
            platform::writeTextLines(unit / "ko" / "ampl.txt", ampl);
            t.units.push_back(std::move(points));
        }
        return t;
    }();
    return t;
}

void BM_CopySameFiles(benchmark::State& state) {
    const Tree& t = tree();
    const std::string model = getdevname(kModel);
    const auto copy = fs::copy_options::overwrite_existing;
    for (auto _ : state) {
        int files = 0;
        for (int vn = 1; vn <= kUnits; ++vn) {
            const fs::path cmp = t.work / model / std::to_string(vn) / "CMP";
            fs::create_directories(cmp);
            for (const Point& p : t.units[vn - 1]) {
                const fs::path shot = p.folder / "ZAP2.FOT";
                // The rewrite in place, the normalised copy and the comparison copy.
                fs::copy_file(shot, p.folder / "ZAP2.tmp", copy);
                fs::rename(p.folder / "ZAP2.tmp", shot);
                fs::create_directories(p.normalised);
                fs::copy_file(shot, p.normalised / ("ZAP" + std::to_string(vn) + ".FOT"), copy);
                fs::copy_file(shot, cmp / ("ZAP" + std::to_string(p.cmp) + ".FOT"), copy);
                files += 3;
            }
        }
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}

// The same copies through the program's crash-safe writer (temporary file, flush, rename), which
// every snapshot write of the program goes through.
void BM_CopySameFilesSafely(benchmark::State& state) {
    const Tree& t = tree();
    const std::string model = getdevname(kModel);
    std::string bytes;
    for (auto _ : state) {
        int files = 0;
        for (int vn = 1; vn <= kUnits; ++vn) {
            const fs::path cmp = t.work / model / std::to_string(vn) / "CMP";
            fs::create_directories(cmp);
            for (const Point& p : t.units[vn - 1]) {
                const fs::path shot = p.folder / "ZAP2.FOT";
                platform::readFileBytes(shot, bytes);
                platform::writeFileAtomic(shot, bytes);
                fs::create_directories(p.normalised);
                platform::writeFileAtomic(p.normalised / ("ZAP" + std::to_string(vn) + ".FOT"), bytes);
                platform::writeFileAtomic(cmp / ("ZAP" + std::to_string(p.cmp) + ".FOT"), bytes);
                files += 3;
            }
        }
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}

void BM_NormWithCmp(benchmark::State& state) {
    tree();
    manRun.man_ops.reset();
    manRun.man_ops.set(opNorm);
    manRun.man_ops.set(opCMP);
    manRun.man_ops.set(opRange1);
    for (auto _ : state) {
        if (window->Norm() == StepResult::Failed) state.SkipWithError("a unit had errors");
        state.PauseTiming();
        window->mlog->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}

BENCHMARK(BM_CopySameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CopySameFilesSafely)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NormWithCmp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setCurrentDevice(350, kModel, 0);
    regmap_init(350, kModel, 0);
    TFotFile fot;
    fot_file = &fot;
    TfmManufacture w;
    window = &w;
    w.cbDevType->setCurrentIndex(getdevindexbycode(kModel));
    manRun.man_tip = kModel;
    manRun.man_pos = "okno";
    w.ku = 2.5;
    const Tree& t = tree();
    platform::setExecutableDirForTesting(t.exe);
    w.Fill_cbVnum();
    SetCheckedSilent(w.CheckBoxAll, true);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool held = reporter.printRatio("BM_NormWithCmp", "BM_CopySameFilesSafely",
                                          "Norm with CMP / crash-safe copying", kTarget);
    reporter.printRecord("BM_NormWithCmp", "BM_CopySameFiles", "Norm with CMP / plain copying (no target)");
    std::error_code ec;
    fs::remove_all(t.root, ec);
    fot_file = nullptr;
    benchmark::Shutdown();
    return held ? 0 : 1;
}
