// The monitor's level journal against the simulated sensor, and the sensor list's file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/config_fixture.h"
#include "common/temp_dir.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/feature_flags.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace monitortest {
namespace {

namespace fs = std::filesystem;

class Journal : public configtest::ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    Journal() { scaleTimes(0.1); }

    sensorsim::Sensor& connect() {
        sensorsim::SensorConfig c = sensorConfig(350, 1);
        c.address = kAddress;
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        startProgram();
        form->TStart->stop();
        snapshotDir = std::make_unique<testutil::TempDir>("kavgur");
        ncom_sel = kCom;
        dev_link->sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 6);
        EXPECT_TRUE(testutil::waitUntil([&] { return !form->tactivate->isActive(); }));
        EXPECT_EQ(dev_link->t_connect, 2) << "the sensor was not found";
        fot_file->SetPath(snapshotDir->path().string());
        return s;
    }
    std::vector<std::string> journal() const {
        std::vector<std::string> lines;
        platform::readTextLines(snapshotDir->path() / ("d" + std::to_string(kAddress) + ".txt"), lines);
        return lines;
    }
    std::unique_ptr<testutil::TempDir> snapshotDir;
};

// The level is word 12 less the distance of words 0 and 1, never below 0; the header comes once.
TEST_F(Journal, RecordsLevelAndDistanceAndClampsANegativeLevel) {
    sensorsim::Sensor& s = connect();
    s.setDistance(12345);  // 1234.5 mm
    s.setReg(12, 5000);
    fot_file->reg = 9;
    ASSERT_EQ(Form7->WriteJournal(), 0);
    s.setReg(12, 1000);
    ASSERT_EQ(Form7->WriteJournal(), 0);
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Date    Time  |Level (mm.)| Dist (mm.)| State");
    EXPECT_EQ(lines[1].substr(19), "\t|  3765.5\t|  1234.5\t| KavCfg");
    EXPECT_EQ(lines[2].substr(19), "\t|     0.0\t|  1234.5\t| KavCfg");
    EXPECT_EQ(lines[1][2], '.');
    EXPECT_EQ(lines[1][10], '\t');
    EXPECT_TRUE(Form7->lbgur->isVisibleTo(Form7));

    // A tracking snapshot writes nothing and hides the label.
    fot_file->reg = 4;
    EXPECT_EQ(Form7->WriteJournal(), 0);
    EXPECT_EQ(journal().size(), 3u);
    EXPECT_FALSE(Form7->lbgur->isVisibleTo(Form7));
}

// A journal whose last record lost its line end (a copy cut short, an edit by hand) goes on with
// the next record on a line of its own.
TEST_F(Journal, ARecordAppendedToALastLineWithoutItsEndStartsItsOwnLine) {
    sensorsim::Sensor& s = connect();
    s.setDistance(12345);
    s.setReg(12, 5000);
    fot_file->reg = 9;
    const std::string earlier =
        "Date    Time  |Level (mm.)| Dist (mm.)| State\r\n"
        "01.02.2026\t10:00:00\t|  1000.0\t|  2000.0\t| KavCfg";
    std::ofstream(snapshotDir->path() / ("d" + std::to_string(kAddress) + ".txt"), std::ios::binary)
        << earlier;
    ASSERT_EQ(Form7->WriteJournal(), 0);
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "01.02.2026\t10:00:00\t|  1000.0\t|  2000.0\t| KavCfg");
    EXPECT_EQ(lines[2].substr(19), "\t|  3765.5\t|  1234.5\t| KavCfg");
}

// The options dialog takes the base height from word 12 of its read, and only when the read
// reaches that word.
TEST_F(Journal, BaseHeightIsReadOnlyWhenTheReadCoversWord12) {
    sensorsim::Sensor& s = connect();
    s.setReg(12, 4321);
    TFMVOptions& o = *FMVOptions;
    o.base_height = 0;
    o.edtBaseHeight->setText("77");
    o.ednr->setText("12");
    o.readBaseHeight();
    EXPECT_EQ(o.edtBaseHeight->text(), QStringLiteral("77"));
    o.ednr->setText("13");
    o.readBaseHeight();
    EXPECT_EQ(o.edtBaseHeight->text(), QStringLiteral("4321"));
    EXPECT_EQ(o.dev_base_height, 4321);
    EXPECT_TRUE(o.chbDeviceBaseHeight->isChecked());
    EXPECT_FALSE(o.edtBaseHeight->isEnabled());

    // An entered base height wins over the sensor's.
    o.base_height = 900;
    o.readBaseHeight();
    EXPECT_EQ(o.edtBaseHeight->text(), QStringLiteral("900"));
}

// With a sensor list the tick connects to the first sensor that answers and writes one record a
// listed sensor, "con err" for the silent one; a later tick continues the files.
TEST_F(Journal, TrendTickConnectsAndWritesARecordPerListedSensor) {
    testutil::TempDir exe("kavexe");
    fs::create_directories(exe.path() / "configs");
    fs::create_directories(exe.path() / "logs");
    {
        std::ofstream out(exe.path() / "configs" / "sensor_list.txt", std::ios::binary);
        out << "9\r\n" << kAddress << "\r\n251\r\n";
    }
    platform::setExecutableDirForTesting(exe.path());
    sensorsim::Sensor& s = connect();
    sensorsim::SensorConfig c9 = sensorConfig(350, 1);
    c9.address = 9;
    sensorsim::Sensor& silent = sim.bus.addSensor(c9);
    sensorsim::Faults quiet;
    quiet.silent = true;
    silent.setFaults(quiet);
    // The sensor works the level out from its height; it restarted twelve times.
    const sensorsim::FirmwareRegisters own(350, 1);
    s.setDistance(23456);
    s.setReg(static_cast<std::uint16_t>(own.number("height")), 3845);
    s.setReg(static_cast<std::uint16_t>(own.number("run_count")), 12);
    Form7->LoadSensorList();
    dev_link->closecom();
    ASSERT_EQ(dev_link->t_connect, 0);
    Form7->TGurTimer();
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, kAddress);
    Form7->TGurTimer();

    std::vector<std::string> good, bad;
    ASSERT_TRUE(
        platform::readTextLines(exe.path() / "logs" / ("trend_" + std::to_string(kAddress) + ".txt"), good));
    ASSERT_TRUE(platform::readTextLines(exe.path() / "logs" / "trend_9.txt", bad));
    EXPECT_FALSE(fs::exists(exe.path() / "logs" / "trend_251.txt"));
    ASSERT_EQ(good.size(), 3u);
    EXPECT_EQ(good[0], "Date    Time  | Dist (mm.)| Level (mm.)| Reset | Sum1  | State");
    // The cycle counter runs with the sensor's measuring loop: any count, six wide.
    const std::string head = "\t|   2345.6\t|  1499.4\t|    12\t|";
    ASSERT_EQ(good[1].substr(19, head.size()), head);
    EXPECT_TRUE(QString::fromStdString(good[1].substr(19 + head.size()))
                    .contains(QRegularExpression(QStringLiteral("^ *\\d+\t\\| ok$"))))
        << good[1];
    EXPECT_EQ(good[1].size() - 19, head.size() + 6 + 5);
    EXPECT_EQ(good[2].substr(good[2].size() - 4), "| ok");
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[1].substr(19), "\t|      0.0\t|     0.0\t|     0\t|     0\t| con err");

    // The list read again starts from the files: a later tick appends below the earlier records.
    Form7->LoadSensorList();
    Form7->TGurTimer();
    ASSERT_TRUE(platform::readTextLines(exe.path() / "logs" / "trend_9.txt", bad));
    EXPECT_EQ(bad.size(), 4u);
    platform::setExecutableDirForTesting({});
}

// Each line's number kept as a byte; a line that is no number counts 0; only 250 lines are read.
TEST_F(Journal, SensorListKeepsLowBytes) {
    testutil::TempDir exe("kavexe");
    fs::create_directories(exe.path() / "configs");
    {
        std::ofstream out(exe.path() / "configs" / "sensor_list.txt", std::ios::binary);
        out << "261\r\n251\r\nx\r\n7\r\n";
        for (int i = 0; i < 300; ++i) out << "9\r\n";
    }
    platform::setExecutableDirForTesting(exe.path());
    startProgram();
    Form7->LoadSensorList();
    EXPECT_EQ(Form7->sensor_list[0], 5);
    EXPECT_EQ(Form7->sensor_list[1], 251);
    EXPECT_EQ(Form7->sensor_list[2], 0);
    EXPECT_EQ(Form7->sensor_list[3], 7);
    EXPECT_EQ(Form7->sensor_list[249], 9);
    EXPECT_EQ(Form7->sensor_list[250], 0);
    fs::remove(exe.path() / "configs" / "sensor_list.txt");
    Form7->LoadSensorList();
    EXPECT_EQ(Form7->sensor_list[0], 0);
    platform::setExecutableDirForTesting({});
}

}  // namespace
}  // namespace monitortest
