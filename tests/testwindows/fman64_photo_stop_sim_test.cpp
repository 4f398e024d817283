// The 64-beam photo (its own button, and Oslo's) stopped by Stop, the close box or Escape at a
// chosen request of its buffer read: the read of the buffer's length, the line speed's change, a
// frame of the transfer. After the stop no more of the buffer is read and the sensor is told no
// other speed; the port is back at its own speed, nothing is filed, and the window closed during
// the run goes once the run has ended.
#include <QApplication>
#include <QKeyEvent>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "common/act_when.h"
#include "common/wait.h"
#include "testwindows/fman64_fixture.h"
#include "testwindows/request_record.h"

namespace fman64test {
namespace {

using testwintest::RequestRecord;

// The request of the buffer read the stop comes at.
enum class At { LengthRead, SpeedChange, Transfer };
enum class How { Stop, CloseBox, Escape };

struct PhotoStop {
    const char* name;
    bool oslo;  // Oslo's photo; else the photo button's
    At at;
    How how;
};

void PrintTo(const PhotoStop& c, std::ostream* os) {
    *os << c.name;
}

const PhotoStop kPhotoStops[] = {
    {"PhotoStoppedAtTheLengthRead", false, At::LengthRead, How::Stop},
    {"PhotoClosedAtTheSpeedChange", false, At::SpeedChange, How::CloseBox},
    {"PhotoEscapeInTheTransfer", false, At::Transfer, How::Escape},
    {"OsloClosedAtTheLengthRead", true, At::LengthRead, How::CloseBox},
    {"OsloEscapeAtTheSpeedChange", true, At::SpeedChange, How::Escape},
    {"OsloStoppedInTheTransfer", true, At::Transfer, How::Stop},
};

class Man64PhotoStopOnSim : public Man64OnSim, public ::testing::WithParamInterface<PhotoStop> {
protected:
    // The frame the stop comes at, once the sensor has taken it: the first read of the buffer's
    // length after the request, the write of the new speed, the transfer's second frame.
    std::optional<std::size_t> stopFrame(const RequestRecord& r) const {
        const std::uint16_t buffer = reg("buffer_fot"), request = reg("fl_request_buffer_fot");
        bool requested = false;
        int frames = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const sensorsim::Request& q = r[i];
            if (testwintest::wrote(r, request, 1, i) && !testwintest::wrote(r, request, 1, i + 1))
                requested = true;
            if (!requested) continue;
            switch (GetParam().at) {
                case At::LengthRead:
                    if (q.function == 3 && q.start == buffer && q.count == 1) return i;
                    break;
                case At::SpeedChange:
                    if (q.function == 16 && testwintest::covers(q, reg("spd"), 1)) return i;
                    break;
                case At::Transfer:
                    if (q.function == 3 && q.start >= buffer && q.count > 1 && ++frames == 2) return i;
                    break;
            }
        }
        return std::nullopt;
    }
    void stopAsTheOperatorDoes() {
        switch (GetParam().how) {
            case How::Stop:
                form->btstopClick();
                break;
            case How::CloseBox:
                form->close();
                break;
            case How::Escape: {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
                QCoreApplication::sendEvent(form->mlog, &esc);
                break;
            }
        }
    }
    // Reads of the buffer's words from frame `from` on.
    static int bufferReads(const RequestRecord& r, std::uint16_t buffer, std::size_t from) {
        int n = 0;
        for (std::size_t i = from; i < r.size(); ++i)
            n += r[i].function == 3 && r[i].start >= buffer && r[i].count > 1;
        return n;
    }
};

TEST_P(Man64PhotoStopOnSim, NoMoreOfTheBufferReadAfterTheStopAndTheSpeedPutBack) {
    const PhotoStop& c = GetParam();
    sensorsim::Sensor& s = made(sensorConfig());
    const unsigned startBaud = dev_link->dcb.BaudRate;
    // Each reply a while coming, on its way (no frame is sent again): the stop is pressed while the
    // program waits for it.
    s.setReplyDelayMs(30, true);
    // A run in which the machine let the program go past the request before the stop goes again.
    constexpr int kRuns = 3;
    for (int run = 1;; ++run) {
        form->show();
        s.startRequestRecord();
        std::optional<std::size_t> stopAt;
        bool awaited = false;
        const testutil::ActWhen stop(
            std::string("the sensor taking the photo's request ") + c.name,
            [&] { return stopFrame(s.requestRecord()).has_value(); },
            [&] {
                const RequestRecord r = s.requestRecord();
                stopAt = r.size();
                // Nothing after the chosen frame: the program still waits for its reply.
                awaited = *stopFrame(r) + 1 == r.size();
                stopAsTheOperatorDoes();
            },
            std::chrono::seconds(60), [this] { form->btstopClick(); });
        if (c.oslo) {
            form->btosloClick();
        } else {
            form->btfotClick();
        }
        ASSERT_TRUE(stopAt.has_value()) << "the run ended without the request";
        if (awaited) {
            const RequestRecord record = s.requestRecord();
            EXPECT_EQ(bufferReads(record, reg("buffer_fot"), *stopAt), 0) << "the buffer read after the stop";
            for (const char* name : {"spd", "spd_delay"})
                EXPECT_FALSE(testwintest::wrote(record, reg(name), std::nullopt, *stopAt))
                    << name << " written after the stop";
            EXPECT_EQ(dev_link->dcb.BaudRate, startBaud) << "the port's speed put back";
            EXPECT_EQ(zapFiles(unitDir()), 0);
            EXPECT_EQ(zapFiles(unitDir() / "oslo"), 0);
            EXPECT_FALSE(logged("R buffer_fot: OK"));
            if (c.oslo) {
                EXPECT_TRUE(logged("Test Oslo: FAIL"));
            }
            if (c.how != How::Stop) {
                EXPECT_TRUE(testutil::waitUntil(
                    [this] {
                        QCoreApplication::processEvents();
                        return !form->isVisible();
                    },
                    std::chrono::seconds(10), "the window closed once the run ended"));
            }
            return;
        }
        ASSERT_LT(run, kRuns) << "no stop came while the reply to the request was awaited";
        // What the run that went past the request filed goes before the next.
        ASSERT_TRUE(testutil::waitUntil(
            [this] {
                QCoreApplication::processEvents();
                return !form->runState.man_busy;
            },
            std::chrono::seconds(30), "the window idle again"));
        std::error_code ec;
        fs::remove_all(unitDir(), ec);
    }
}

INSTANTIATE_TEST_SUITE_P(AtEachRequest, Man64PhotoStopOnSim, ::testing::ValuesIn(kPhotoStops),
                         [](const ::testing::TestParamInfo<PhotoStop>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace fman64test
