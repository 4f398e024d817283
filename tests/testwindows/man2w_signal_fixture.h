// The two-wire window's SIGNAL TEST headless against the simulated stand, the sensor behind the
// FSK modem: the window shown on the ceiling or the corridor bench, its snapshots and report, and
// what a stopped run may send the sensor (the settings put back, the save and the restart).
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/link_port_fixture.h"
#include "link/devtypes.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/modem_bench_fixture.h"
#include "testwindows/request_record.h"

namespace man2wtest {

namespace fs = std::filesystem;

class Man2wSignalOnSim : public testwintest::ModemBenchTest<TfmMan2w> {
protected:
    static constexpr int kCom = 77, kModemCom = 78, kZn = 2345, kVn = 88, kModel = 30;

    Man2wSignalOnSim() : ModemBenchTest(kCom, kModemCom, "ttyM2WS77", "ttyM2WSMODEM") {}

    // A production sensor on the ceiling bench facing a target at 2.8 m.
    static sensorsim::SensorConfig sensor(int model = kModel) {
        sensorsim::SensorConfig c = linktest::factorySensorAt(1, 350, model, kZn, kVn);
        c.twoWire.on = true;
        c.stand.enabled = true;
        c.stand.distanceMm = 2800;
        c.stand.ownZl0 = 750;
        return c;
    }
    // The corridor bench: the sensor lies on its side, 18 m from the target.
    static sensorsim::SensorConfig corridor() {
        sensorsim::SensorConfig c = sensor();
        c.tiltOutput.angX = 900;
        c.stand.distanceMm = 18000;
        return c;
    }
    void show(const sensorsim::SensorConfig& c) {
        model = c.model;
        s = &sim.bus.addSensor(c);
        showOn(
            fmMan2w, kCom, "m2wconf.txt",
            {work.path().string(), "100", "2500", std::to_string(kCom), std::to_string(kModemCom), "3500"});
    }
    void start(const sensorsim::SensorConfig& c, const std::string& distance = "2800") {
        show(c);
        w->btcon->click();
        w->edl->setText(QString::fromStdString(distance));
        // The test alone: the chain is not part of these cases.
        w->cbdoall->setChecked(false);
    }
    std::uint16_t reg(const char* name) const {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, model).number(name));
    }
    fs::path cmpdir() const { return work.path() / getdevname(model) / std::to_string(kVn) / "cmp"; }
    std::vector<std::string> report() const {
        std::vector<std::string> lines;
        platform::readTextLines(cmpdir() / "report_man.txt", lines);
        return lines;
    }
    bool reportHas(const std::string& line) const {
        const auto r = report();
        return std::find(r.begin(), r.end(), line) != r.end();
    }
    void TearDown() override {
        if (HasFailure() && w)
            for (const std::string& l : memo()) fprintf(stderr, "MEMO %s\n", l.c_str());
        ModemBenchTest::TearDown();
    }
    std::vector<std::string> cnfLines() const {
        std::vector<std::string> lines;
        platform::readTextLines(cmpdir().parent_path() / ("vn" + std::to_string(kVn) + ".cnf"), lines);
        return lines;
    }
    // A run that went past the chosen request ends before the next goes: the window idle, its log
    // cleared.
    void idleAgain() {
        ASSERT_TRUE(testutil::waitUntil(
            [this] {
                QCoreApplication::processEvents();
                return w->btget->isEnabled();
            },
            std::chrono::seconds(30), "the window idle again"));
        w->mlog->clear();
    }
    bool shot(int n) const { return fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT")); }

    // The put-back: the settings the test changed, the save (its result cleared, its command) and
    // the restart; then the finish's own save of a changed line.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> putBack(std::uint16_t nks2, bool lineSaved) const {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> v = {
            {reg("nks2_w_alt"), nks2}, {reg("N0_w"), 2},     {reg("nmax_w"), 319}, {reg("n0_mbuf"), 0},
            {reg("fl_first_ech"), 1},  {reg("fl_rez"), 100}, {reg("fl_my"), 30},   {25, 1}};
        if (lineSaved) v.insert(v.end(), {{reg("fl_rez"), 0}, {reg("fl_my"), 110}});
        return v;
    }
    // The words the sensor was written from frame `from` on, a frame the link sent again (its reply
    // late) taken once.
    static std::vector<std::pair<std::uint16_t, std::uint16_t>> sent(const testwintest::RequestRecord& r,
                                                                     std::size_t from) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> v = testwintest::wordsWritten(r, from);
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }

    sensorsim::Sensor* s = nullptr;
    int model = kModel;
};

}  // namespace man2wtest
