// The started program with a simulated sensor bus on COM51, chosen in its COM port menu.
#pragma once

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "mainwindow/busy_gate.h"

namespace connecttest {

using startuptest::ProgramTest;

// Acts on a modal window each time it comes up, once its modal loop runs, so that the test never
// blocks on it.
class WhenShown : public QObject {
public:
    WhenShown(QWidget* window, std::function<void(int showing)> act) : act_(std::move(act)) {
        window->installEventFilter(this);
    }
    int showings() const { return showings_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            const int n = ++showings_;
            QTimer::singleShot(0, this, [this, n] { act_(n); });
        }
        return false;
    }

private:
    std::function<void(int)> act_;
    int showings_ = 0;
};

class ConnectTest : public ProgramTest {
protected:
    static constexpr int kCom = 51;

    void SetUp() override {
        ProgramTest::SetUp();
        busy = TBusyWords{};
        fl_pagechange = 0;
        fl_debug = 0;
    }
    void TearDown() override {
        busy = TBusyWords{};
        fl_debug = 0;
        ProgramTest::TearDown();
    }

    sensorsim::Sensor& add(int address, int version = 350) {
        return sim.bus.addSensor(linktest::sensorAt(address, version));
    }
    // The program up with its settings read, the bus running and its port ticked in the menu.
    void start() {
        ASSERT_TRUE(sim.bus.start());
        startProgram();
        runStartTimer();
        ASSERT_NE(comItem(), nullptr);
        form->COM_Click(comItem());
        ASSERT_EQ(ncom_sel, kCom);
    }
    QAction* comItem() const {
        for (QAction* a : form->ComPort1->actions())
            if (a->text() == QStringLiteral("COM%1").arg(kCom)) return a;
        return nullptr;
    }
    void typeAddress(const char* text) {
        form->MaskEdit1->setText(QString::fromLatin1(text));
        form->MaskEdit1Exit();
    }
    int logCount(const std::string& line) const {
        int n = 0;
        for (const auto& l : oplog->str1()) n += l == line;
        return n;
    }
    bool asked(const std::string& text) const {
        for (const auto& t : dialogs.texts())
            if (t == text) return true;
        return false;
    }

    linktest::MappedBus sim{kCom, "ttySIM51"};
};

}  // namespace connecttest
