// The identification, numbering, identity commands and configuration block of the factory steps
// on a station without any window, against simulated sensors on a pseudo-terminal: what a window
// decides comes in as options, and the results land in the station's run state, memo and files.
#include "factory/identify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/bus.h"
#include "factory/hwconfig.h"
#include "factory/log_lines.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

namespace fs = std::filesystem;

// Register addresses on the simulated sensor: kVnumReg holds the unit number SetVnum writes, and
// kLimDistReg holds the distance limit that ConBroadcast lifts to 0.
constexpr std::uint16_t kVnumReg = 299, kLimDistReg = 4714;

using factorytest::Lines;
using factorytest::SavingMonitor;

// Runs the identification steps on a station with no window, against simulated sensors on a
// pseudo-terminal; what a window would decide comes in as options.
class IdentifyOnSim : public ::testing::Test {
protected:
    static constexpr int kCom = 64;

    // The register map is reset and initialised before each test. The time scale of 0.02 shortens
    // the link's waits, and the executable folder points at a temporary one where the
    // configuration files are written. Model folders with empty names are left out.
    void SetUp() override {
        regmap::resetToProgramStart();
        regmap_init(0, 0, 0);
        oplog = nullptr;
        ncom_sel = kCom;
        man_timescale = 0.02;
        platform::setExecutableDirForTesting(exeDir.path());
        st.setMemo(&memo);
        st.setMonitor(&monitor);
        for (const tDevType& t : devtypes)
            if (!t.dir_name.empty()) st.modelFolders.push_back(t.dir_name);
    }
    // Undoes every global SetUp or a test changed, including the sweep bound that the numbering
    // test lowers. dev_link is cleared here while the fixture's link still exists, before the
    // unique_ptr destroys it.
    void TearDown() override {
        if (link) link->closecom();
        dev_link = nullptr;
        man_timescale = 1.0;
        factory::bus_sweep_bound = 255;
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }

    // A simulated sensor at the given address with model, firmware version and unit number. After
    // a restart it stays silent for 150 ms, which the numbering and configuration steps must wait
    // through.
    static sensorsim::SensorConfig sensor(int address, int model, int version = 350, int vnum = 0) {
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        c.model = model;
        c.production.vnum = vnum;
        c.production.restartSilentMs = 150;
        return c;
    }
    sensorsim::Sensor& add(const sensorsim::SensorConfig& c) { return sim.bus.addSensor(c); }
    // The bus running and a link on it, no port open yet.
    void startLink() {
        ASSERT_TRUE(sim.bus.start());
        link = std::make_unique<tcol>(0, 8, 2, 2, 0, 131);
        dev_link = link.get();
    }

    // Numbering sweeps the bus: its silent addresses are waited for at the scale.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyIDENT64"};
    std::unique_ptr<tcol> link;
    testutil::TempDir exeDir{"kavident"};
    factory::RunState state;
    factory::Station st{state};
    Lines memo;
    // Stands in for the window's monitor: it counts flash saves and reports whether a snapshot is
    // on view.
    SavingMonitor monitor;
};

// The type word joins the high byte and the model: 3 × 256 + 12 = 780 = 0x30C.
TEST_F(IdentifyOnSim, ConBroadcastFindsTheSensorFillsTheRunStateAndLiftsTheDistanceLimit) {
    sensorsim::SensorConfig c = sensor(7, 12, 350, 1205);
    c.typeHighByte = 3;
    c.production.flSwc = 1;
    c.production.flLimDist = 1;
    sensorsim::Sensor& s = add(c);
    startLink();
    // Only REG 2's entry is expected to change, to 2000, after identification; the others keep the
    // values set here.
    st.tables.adev = {3000, 3100, 3200, 3300, 0};
    int searched = 0, crcChecks = 0, shownRow = -2;
    factory::ConBroadcastOptions o;
    o.searched = [&] { ++searched; };
    o.crcCheck = [&] { ++crcChecks; };
    o.identified = [&](int row) { shownRow = row; };

    ASSERT_TRUE(factory::ConBroadcast(st, o));
    EXPECT_EQ(state.man_vnum, 1205);
    EXPECT_EQ(state.man_tip, 12);
    EXPECT_EQ(state.man_tipword, 0x30C);
    EXPECT_EQ(searched, 1);
    EXPECT_EQ(crcChecks, 1);
    EXPECT_EQ(shownRow, getdevindexbycode(12));
    EXPECT_EQ(st.tables.adev[1], 2000) << "REG 2's DEV follows the model";
    EXPECT_EQ(st.tables.adev[0], 3000);
    // The distance limit reads 0 both in the register and in flash, which shows the monitor's save
    // was sent after the write.
    EXPECT_EQ(s.reg(kLimDistReg), 0);
    EXPECT_EQ(s.flash().at(kLimDistReg), 0) << "saved through the station's monitor";
    EXPECT_TRUE(
        memo.has(platform::Format("ND=%d; Vnum=1205; Tip=%s; SWC=1;", dev_link->nd0, getdevname(12))));
}

// Each case resets the memo and the run state, so the last case, which is accepted, leaves model
// 12 in the run state.
TEST_F(IdentifyOnSim, ConBroadcastRefusesWhatTheWindowDoesNotWorkWith) {
    add(sensor(7, 12, 350, 1205));
    startLink();
    struct Case {
        const char* what;
        bool viewing;
        std::vector<int> models;
        bool result;
        std::vector<std::string> lines;
    } cases[] = {
        {"a snapshot on view: nothing is asked", true, {}, false, {}},
        {"a model outside the window's set", false, {16, 28}, false, {""}},
        {"a model of the window's set", false, {28, 12}, true, {}},
    };
    for (const Case& c : cases) {
        memo.v.clear();
        state.reset();
        monitor.viewing = c.viewing;
        int shown = 0;
        factory::ConBroadcastOptions o;
        o.models = c.models;
        o.identified = [&](int) { ++shown; };
        EXPECT_EQ(factory::ConBroadcast(st, o), c.result) << c.what;
        EXPECT_EQ(shown, c.result ? 1 : 0) << c.what;
        if (!c.result) {
            EXPECT_EQ(memo.v, c.lines) << c.what;
        }
    }
    EXPECT_EQ(state.man_tip, 12);
}

// With no sensor the search still runs once, and the run state keeps its reset tip of -1.
TEST_F(IdentifyOnSim, ConBroadcastWithNobodyOnline) {
    startLink();
    int searched = 0;
    factory::ConBroadcastOptions o;
    o.searched = [&] { ++searched; };
    EXPECT_FALSE(factory::ConBroadcast(st, o));
    EXPECT_EQ(searched, 1);
    EXPECT_EQ(memo.v, std::vector<std::string>{"Nobody online."});
    EXPECT_EQ(state.man_tip, -1) << "the run state is left alone";
}

// The expected numbers are the prefix times 100 plus each address: 12·100 + 5 = 1205 and 12·100 +
// 45 = 1245. The sensor at 7 already holds 1207, so it is neither restarted nor saved.
TEST_F(IdentifyOnSim, SetVnumNumbersABusAndRefusesAPrefixBeyondSixteenBits) {
    sensorsim::Sensor& a = add(sensor(5, 12, 350, 500));
    sensorsim::Sensor& b = add(sensor(45, 12, 350, 1205));
    sensorsim::Sensor& d = add(sensor(7, 12, 350, 1207));  // already numbered by the rule
    // The sweep ends a little above the highest sensor, not at the end of the range, on a fast
    // line at a short reply time: the link still waits for a frame the simulated bus has yet to
    // take or is answering, so only the addresses nobody answers end sooner; and a restarted
    // sensor's search (its attempts each waiting the reply time out, some 23 ms) still outlasts
    // the sensor's silence.
    factory::bus_sweep_bound = 48;
    const linktest::ReplyDelay shortReplyTime{20};
    startLink();
    link->dcb.BaudRate = 115200;
    std::vector<int> progress;
    st.showProgress = [&](int p) { progress.push_back(p); };

    EXPECT_EQ(factory::SetVnum(st, {.prefix = "12"}), StepResult::Done);
    EXPECT_EQ(a.reg(kVnumReg), 1205);
    EXPECT_EQ(b.reg(kVnumReg), 1245);
    EXPECT_EQ(d.reg(kVnumReg), 1207);
    EXPECT_EQ(a.restarts() + b.restarts(), 2);
    EXPECT_EQ(d.restarts(), 0) << "a sensor numbered by the rule is left alone";
    EXPECT_EQ(a.flashSaves(), 1);
    EXPECT_EQ(b.flashSaves(), 1);
    EXPECT_EQ(state.man_vnpref, 12);
    // Three sensors give progress in thirds of 1000, rounded, before it is reset to 0.
    EXPECT_EQ(progress, (std::vector<int>{0, 333, 667, 0}));
    EXPECT_TRUE(memo.has("nd=45; write Vn =1245"));

    memo.v.clear();
    // Prefix 66 is refused before anything is sent, so the sensor renumbered above keeps 1205.
    EXPECT_EQ(factory::SetVnum(st, {.prefix = "66"}), StepResult::Failed);
    EXPECT_EQ(memo.v, std::vector<std::string>{"Vnum prefix must be in 0..65"});
    EXPECT_EQ(a.reg(kVnumReg), 1205) << "nothing written";
}

// The sensor runs firmware 326 and is identified first, so the run state holds model 12 before any
// naming.
TEST_F(IdentifyOnSim, SetBTNameCarriesEachWindowsTextsAndFirmwareRule) {
    sensorsim::Sensor& s = add(sensor(7, 12, 326, 1205));
    startLink();
    ASSERT_TRUE(factory::ConBroadcast(st, {}));
    struct Case {
        const char* what;
        factory::BTNameOptions o;
        int result;
        std::vector<std::uint16_t> commands;
        std::vector<std::string> lines, reported;
    };
    // Production options use their defaults. The stand window allows Classic from 325, supplies
    // its own texts, writes to the log and reports each line. nameOnly skips Classic.
    factory::BTNameOptions production;
    factory::BTNameOptions stand;
    stand.classicFrom = stand.classicFrom3d = 325;
    stand.nameOk = "Set Bluetooth module name: KAV-1234 OK";
    stand.classicHint = "Use vbp.325 or higher";
    stand.classicCheck = "Check vbp.329.4 or higher";
    stand.skipModelsWithoutBluetooth = false;
    stand.toLog = true;
    factory::BTNameOptions nameOnly;
    nameOnly.classic = false;
    std::vector<std::string> reported;
    stand.report = [&](const std::string& l) { reported.push_back(l); };
    const Case cases[] = {
        {"production refuses Classic below 329",
         production,
         0,
         {73},
         {"set Bluetooth module name OK", "326 firmware may not set BT Classic mode",
          "Use vbp.329.4 or higher"},
         {}},
        {"a stand window gives Classic from 325",
         stand,
         0,
         {73, 96},
         {"Set Bluetooth module name: KAV-1234 OK", "set Bluetooth Classic OK"},
         {"Set Bluetooth module name: KAV-1234 OK", "set Bluetooth Classic OK"}},
        {"the name alone", nameOnly, 0, {73}, {"set Bluetooth module name OK"}, {}},
    };
    for (const Case& c : cases) {
        memo.v.clear();
        reported.clear();
        // Only the commands sent during this case are compared, taken from the end of the sensor's
        // command list.
        const auto before = s.commands().size();
        EXPECT_EQ(factory::SetBTName(st, c.o), c.result) << c.what;
        const auto all = s.commands();
        EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  c.commands)
            << c.what;
        EXPECT_EQ(memo.v, c.lines) << c.what;
        EXPECT_EQ(reported, c.reported) << c.what;
    }

    // A model without a module: production leaves it alone, a window that does not skip names it.
    state.man_tip = 9;
    const auto before = s.commands().size();
    EXPECT_EQ(factory::SetBTName(st, nameOnly), 0);
    EXPECT_EQ(s.commands().size(), before);
    factory::BTNameOptions any = nameOnly;
    any.skipModelsWithoutBluetooth = false;
    EXPECT_EQ(factory::SetBTName(st, any), 0);
    EXPECT_EQ(s.commands().size(), before + 1);
}

TEST_F(IdentifyOnSim, ConfigurationBlockWrittenReadBackNamedAndErased) {
    sensorsim::SensorConfig c = sensor(7, 12, 350, 1205);
    // The sensor answers at once after a restart, so WriteFZ reconnects without waiting.
    c.production.restartSilentMs = 0;
    sensorsim::Sensor& s = add(c);
    startLink();
    const fs::path file = exeDir.path() / "HW_A.cfg.fzg";
    // The first line is a comment line; GetFZ's memo shows every line except it, and keeps the
    // comments that follow a value.
    ASSERT_TRUE(
        platform::writeTextLines(file, {"// HW_A", "fz.a = 5; // five", "fz.b =70000;", "fz.c = 0;"}));
    factory::GetFZ(st, file.string(), true);
    EXPECT_EQ(memo.v, (std::vector<std::string>{"fz.a = 5; // five", "fz.b =70000;", "fz.c = 0;"}));

    int identified = 0;
    factory::ConBroadcastOptions connect;
    connect.identified = [&](int) { ++identified; };
    ASSERT_TRUE(factory::WriteFZ(st, file.filename().string(), connect));
    // identified counts two connections: one before the write and one after the sensor restarts.
    EXPECT_EQ(identified, 2) << "no sensor connected before the write, and again after its restart";
    EXPECT_EQ(s.restarts(), 1);
    EXPECT_TRUE(memo.has("FZAG создан из: HW_A.cfg.fzg"));

    // The table is cleared first, so the values checked below can only come from the sensor. 70000
    // comes back whole, and the entry after the last used word, 138, reads -1.
    fz_table.fill(FzEntry{});
    factory::ReadFZ(st, connect);
    EXPECT_EQ(fz_table[0].value, 5);
    EXPECT_EQ(fz_table[1].value, 70000);
    EXPECT_EQ(fz_table[2].value, 0);
    EXPECT_EQ(fz_table[137].value, 0) << "the unused words come back as zeros";
    EXPECT_EQ(fz_table[138].value, -1);
    std::vector<std::string> back;
    ASSERT_TRUE(platform::readTextLines(exeDir.path() / "HW_A_.fzg", back));
    // The read-back file has one line per table entry, 139 in all, written under the name
    // HW_A_.fzg next to the configuration file.
    ASSERT_EQ(back.size(), 139u);
    EXPECT_EQ(back[2], "fz.### =70000;  //1");

    // fzag.txt goes into the unit's folder, found in whatever case it already exists.
    state.man_dir = (exeDir.path() / "work").string();
    const fs::path unit = exeDir.path() / "work" / getdevname(12) / "1205";
    // A folder named WORK already exists while man_dir names "work"; fzag.txt is expected inside
    // WORK, so the lookup ignores letter case.
    const fs::path existing = exeDir.path() / "WORK";
    fs::create_directories(existing);
    EXPECT_EQ(factory::getFZName(st), StepResult::Done);
    std::vector<std::string> fzag;
    ASSERT_TRUE(platform::readTextLines(existing / getdevname(12) / "1205" / "fzag.txt", fzag));
    ASSERT_EQ(fzag.size(), 2u);
    EXPECT_TRUE(fzag[0].ends_with("; VNum=1205;")) << fzag[0];
    EXPECT_EQ(fzag[1], "HW_A.fzg");
    EXPECT_FALSE(fs::exists(unit)) << "no second folder beside the existing one";

    memo.v.clear();
    factory::DelFZ(st, connect);
    EXPECT_TRUE(memo.has("FZAG стёрт"));
    // After the erase a read finds no block and says so in the memo.
    factory::ReadFZ(st, connect);
    EXPECT_TRUE(memo.has("FZAG повреждён или отсутствует"));
}

// The block is written first so the test can show it survives. The link is then set to address 7
// and the unit-number read is silenced, so DelFZ cannot identify the sensor.
TEST_F(IdentifyOnSim, NoEraseReachesASensorThatWasNotIdentified) {
    sensorsim::Sensor& s = add(sensor(7, 12, 350, 1205));
    startLink();
    fillFzTable({"fz.a = 5;"}, nullptr);
    ASSERT_TRUE(factory::WriteFZ(st, "HW_A.fzg", {}));
    ASSERT_FALSE(s.fzagBlock().empty());
    // Connected to the sensor by its own address, then its identity cannot be read at 255: the
    // link goes back to address 7.
    manio::search(kCom, 7);
    ASSERT_EQ(dev_link->nd0, 7);
    sensorsim::Faults f;
    f.silentReadRegister = kVnumReg;
    s.setFaults(f);
    memo.v.clear();
    factory::DelFZ(st, {});
    // The faults are cleared right after DelFZ so the checks that follow read the sensor normally.
    s.setFaults({});
    EXPECT_EQ(memo.v, (std::vector<std::string>{"R Vnum,tip: ERROR", "Ошибка подключения"}));
    EXPECT_FALSE(s.fzagBlock().empty()) << "the block is kept";
    for (std::uint16_t code : s.commands()) EXPECT_NE(code, sensorcmd::kFzagErase);
}

}  // namespace
