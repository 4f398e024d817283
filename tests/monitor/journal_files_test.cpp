// The monitor's file services seen from outside: the trend logs continued across runs in the form
// a whole-file write would leave, the progress that Shift+T and Shift+F put on the status bar,
// the silent check-box setter, and the options' default line set kept in the settings file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/config_fixture.h"
#include "common/temp_dir.h"
#include "link/tcol.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "viewer_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* const kTrendHeader = "Date    Time  | Dist (mm.)| Level (mm.)| Reset | Sum1  | State";

std::string bytesOf(const fs::path& file) {
    std::string bytes;
    EXPECT_TRUE(platform::readFileBytes(file, bytes));
    return bytes;
}

// The same lines as the whole-file writer leaves them: the code page, CR LF after each.
std::string wholeFileForm(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return platform::utf8ToCp1251(text);
}

class TrendFiles : public configtest::ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    TrendFiles() { scaleTimes(0.1); }

    void SetUp() override {
        ConfigOnSim::SetUp();
        fs::create_directories(exeDir / "logs");
        writeConfig("sensor_list.txt", {std::to_string(kAddress)});
        sensorsim::SensorConfig c = sensorConfig(350, 1);
        sensorsim::Sensor& s = connectTo(c);
        s.setDistance(23456);
    }
    fs::path trendFile() const { return exeDir / "logs" / ("trend_" + std::to_string(kAddress) + ".txt"); }
};

// Whatever an earlier run left, two ticks leave exactly what reading that file into the list,
// adding the two records and writing the list out whole would leave.
TEST_F(TrendFiles, AppendedFileEqualsTheWholeFileForm) {
    struct Case {
        const char* what;
        const char* earlier;  // raw bytes; nullptr: no file yet
    };
    const Case cases[] = {
        {"no earlier file: the header first", nullptr},
        {"an earlier day's file goes on below its records",
         "Date    Time  | Dist (mm.)| Level (mm.)| Reset | Sum1  | State\r\n"
         "01.02.2026\t10:00:00\t|   1000.0\t|  2000.0\t|     1\t|     5\t| ok\r\n"},
        {"a last line without its end is not run into",
         "Date    Time  | Dist (mm.)| Level (mm.)| Reset | Sum1  | State\r\n"
         "01.02.2026\t10:00:00\t|      0.0\t|     0.0\t|     0\t|     0\t| con err"},
        {"a file edited with LF line ends", "header kept as typed\nsecond line\n"},
        {"a UTF-8 file edited on Linux",
         "\xd0\x94\xd0\xb0\xd1\x82\xd0\xb0 \xd0\xb8 \xd0\xb2\xd1\x80\xd0\xb5\xd0\xbc\xd1\x8f\r\n"},
        {"an empty file gets no header", ""},
    };
    const QRegularExpression record(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}\\t\\d\\d:\\d\\d:\\d\\d\\t\\|   2345\\.6\\t\\|  "
                       "\\d{4,5}\\.\\d\\t\\| +\\d+\\t"
                       "\\| +\\d+\\t\\| ok$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(trendFile());
        std::vector<std::string> expected;
        if (c.earlier != nullptr) {
            std::ofstream(trendFile(), std::ios::binary) << c.earlier;
            ASSERT_TRUE(platform::readTextLines(trendFile(), expected));
        } else {
            expected.push_back(kTrendHeader);
        }
        Form7->LoadSensorList();
        Form7->TGurTimer();
        Form7->TGurTimer();
        std::vector<std::string> lines;
        ASSERT_TRUE(platform::readTextLines(trendFile(), lines));
        ASSERT_EQ(lines.size(), expected.size() + 2);
        for (std::size_t i = expected.size(); i < lines.size(); ++i) {
            EXPECT_TRUE(QString::fromStdString(lines[i]).contains(record)) << lines[i];
            expected.push_back(lines[i]);
        }
        EXPECT_EQ(bytesOf(trendFile()), wholeFileForm(expected));
    }
}

TEST_F(TrendFiles, ARecordThatCouldNotBeAppendedIsLogged) {
    fs::create_directories(trendFile());  // a folder where the file goes
    const std::size_t from = logSize();
    Form7->LoadSensorList();
    Form7->TGurTimer();
    const std::vector<std::string> log = logFrom(from);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Trend not written: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(trendFile().string()), std::string::npos) << log[0];
}

// Shift+T shows every thousandth snapshot it reached, and Shift+F every folder it walks, on the
// status bar while it works, each at once.
class FileProgress : public ViewerTest {
protected:
    // The status bar's text each time the work lets window messages through.
    void recordStatus() {
        guard_ = std::make_unique<QObject>();
        look();
    }
    std::vector<std::string> stopRecording() {
        guard_.reset();
        return seen_;
    }

private:
    void look() {
        const std::string text = Form7->SB1->text().toStdString();
        if (seen_.empty() || seen_.back() != text) seen_.push_back(text);
        QMetaObject::invokeMethod(
            guard_.get(), [this] { look(); }, Qt::QueuedConnection);
    }
    std::unique_ptr<QObject> guard_;
    std::vector<std::string> seen_;
};

TEST_F(FileProgress, TrendShowsEveryThousandthSnapshotAsItGoes) {
    for (int i : {1, 999, 1000, 1001, 2000, 2500}) put(i, Snap{});
    fot_file->SetPath(dir_.string());
    recordStatus();
    Form7->mmFotTrendClick();
    const std::vector<std::string> seen = stopRecording();
    std::vector<std::string> progress;
    for (const auto& s : seen)
        if (s.rfind("Trend...", 0) == 0) progress.push_back(s);
    EXPECT_EQ(progress, (std::vector<std::string>{"Trend... zap1000.fot", "Trend... zap2000.fot"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(dir_ / "trend.txt", lines));
    EXPECT_EQ(lines.size(), 7u);
}

TEST_F(FileProgress, DeviceListShowsTheFolderOfEachSensorItFinds) {
    put(1, Snap{});
    for (const char* sub : {"a", "b"}) {
        fs::create_directories(dir_ / sub);
        fs::copy_file(dir_ / "ZAP1.FOT", dir_ / sub / "ZAP2.FOT");
    }
    fot_file->SetPath(dir_.string());
    recordStatus();
    Form7->mmDevsClick();
    const std::vector<std::string> seen = stopRecording();
    std::string all;
    for (const auto& s : seen) all += s + "\n";
    for (const char* sub : {"a", "b"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), (dir_ / sub).string()), seen.end()) << all;
}

// The state changes, the box's handlers do not run, and they run again afterwards.
TEST(SilentCheck, SetsTheStateWithoutRunningTheHandlerWhichStaysAttached) {
    QCheckBox box;
    int toggles = 0, clicks = 0;
    QObject::connect(&box, &QCheckBox::toggled, [&] { ++toggles; });
    QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicks; });
    SetCheckedSilent(&box, true);
    EXPECT_TRUE(box.isChecked());
    SetCheckedSilent(&box, true);
    EXPECT_TRUE(box.isChecked());
    SetCheckedSilent(&box, false);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(box.signalsBlocked());
    box.click();
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(clicks, 1);
    SetCheckedSilent(nullptr, true);
}

// "Схема по умолчанию" makes the chosen line set the one the settings file starts the program with;
// choosing a set alone writes nothing.
class DefaultLineSet : public startuptest::ProgramTest {};

TEST_F(DefaultLineSet, ButtonSavesTheChosenSetToTheSettingsFile) {
    writeConfig("xxx.txt", {"manufacture"});
    writeConfig("prlzln.txt", {"name=A", "1", "name=B", "2", "name=C", "3"});
    startProgram();
    const fs::path cfg = configs() / "Kav.cfg";
    fs::remove(cfg);
    TFMVOptions& o = *FMVOptions;
    o.GetProlazLn();
    ASSERT_EQ(o.cbPrlzLn->count(), 4);
    o.cbPrlzLn->setCurrentIndex(2);
    EXPECT_FALSE(fs::exists(cfg));
    o.Button2->click();
    EXPECT_EQ(o.PrlzSchInd, 2);
    const std::vector<std::string> lines = readConfig("Kav.cfg");
    ASSERT_GE(lines.size(), 24u);
    EXPECT_EQ(lines[23], "2");
}

}  // namespace
