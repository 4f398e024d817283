// What every factory step works on instead of a window: the sensor (through the link), the
// monitor's save to flash and capture, the run log and report files, stop and progress, the
// time-scaled pause and the unit's folder layout. The production window and the factory test
// windows each give their steps a station; the steps read no window control.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/man_tables.h"
#include "factory/run_state.h"
#include "platform/messages.h"
#include "platform/timescale.h"

class LogView;
class TFotFile;

// What one step of a run came to.
enum class StepResult { Done, Failed, Stopped };

// Every factory pause and time-out goes through here; tests shorten them by the program's time
// scale, of which this is the station's old name.
inline double& man_timescale = platform::time_scale;
void manPause(int ms, bool pump = true);

// The program's one date and time form, "dd.MM.yyyy H:mm:ss".
std::string nowText();

namespace factory {

// What a step needs of the monitor window: the save to flash, the capture of a snapshot, whether
// a snapshot is on view, the search filter, and the snapshot object the capture fills.
class MonitorFace {
public:
    virtual ~MonitorFace() = default;
    // 0 when the sensor saved its registers to flash.
    virtual int sbp() = 0;
    // Captures the live echo into the snapshot object; false when nothing came.
    virtual bool DoFot(int mode) = 0;
    // As DoFot, but once the echo is read, dropIf() decides whether the shot is filed: when it
    // holds, nothing is written, dropped is set and the result is false.
    virtual bool DoFot(int mode, const std::function<bool()>& dropIf, bool& dropped) {
        (void)dropIf;
        dropped = false;
        return DoFot(mode);
    }
    virtual bool fl_FotView() const = 0;
    virtual void SearchFiltr(int ind, std::uint8_t searchType, bool usr) = 0;
    // Null while the monitor has none.
    virtual TFotFile* snapshot() = 0;
};

// The factory's configuration tables: the gain factor, the DEV sets of configs/man_dev.txt, the
// distance corrections by device-table row (lptlk.txt, flangew.txt; [row + 1], row -1 serving a
// name outside the table) and the F0 sets of f0dev.txt (f0, f1, f3, f2).
struct Tables {
    double ku = -1.0;
    std::array<std::uint16_t, 5> adev{}, adev2{}, adev_def{};
    std::array<double, 39> lptlk{};
    std::array<double, 39> flangeW{};
    std::array<std::array<std::uint16_t, 4>, kModelCodes> f0dev{};
};

class Station {
public:
    explicit Station(RunState& state, MonitorFace* monitor = nullptr) : run(state), monitor_(monitor) {}

    RunState& run;
    Tables tables;

    // The monitor: a face that does nothing when the station has none (no save, no capture).
    MonitorFace& monitor();
    void setMonitor(MonitorFace* monitor) { monitor_ = monitor; }
    // Save to flash through the monitor: 0 when done.
    int sbp() { return monitor().sbp(); }

    // The run log: a line into the operation log while there is one, else into the memo.
    void setMemo(LogView* memo) { memo_ = memo; }
    LogView* memoView() const { return memo_; }
    void log(const std::string& line);
    // A line into the window's memo only.
    void memo(const std::string& line);
    // Replaces the last log line (progress that updates in place).
    void replaceLast(const std::string& line);
    // Replaces the memo's last line only (a line shown while a step runs, not logged).
    void replaceMemoLast(const std::string& line);
    // "Waiting..." into the memo, and out of it again; a window that shows the indicator its own way
    // (its text, a dot each second) hands the station its own.
    void logwait(bool on);
    void setWaitIndicator(std::function<void(bool on)> indicator) { waitIndicator_ = std::move(indicator); }
    // Appends a line to <name>.txt (nr 0) or <name><nr>.txt of folder path, made when missing;
    // throws when the folder cannot be made or the file written.
    void rep_add(const std::string& path, const std::string& s, int nr, const std::string& name = "report") {
        rep_add(path, std::vector<std::string>{s}, nr, name);
    }
    // The same for lines; an existing file is found without regard to case and rewritten whole.
    void rep_add(const std::string& path, const std::vector<std::string>& lines, int nr,
                 const std::string& name);

    // A snapshot through the monitor (index 0: the next free number of its folder) that files
    // nothing when the run is stopped before the echo is in: a capture that ends after STOP
    // belongs to no run. A dropped one is logged with the file it did not write.
    enum class Shot { Filed, Failed, Dropped };
    Shot takeShot(int index);

    // Stop and busy of the run. The program's end stops a run as STOP does: its stop flag is
    // raised then, so that every later look at it sees the stop.
    bool stopped() const {
        if (platform::quitRequested()) run.man_stop = true;
        return run.man_stop;
    }
    bool busy() const { return run.man_busy; }
    // The step under way ("i/n: name", empty between runs) and the progress bar.
    std::function<void(const std::string&)> showStep;
    std::function<void(int)> showProgress;
    void step(const std::string& label) const;
    void progress(int percent) const;

    // The pause of every step, shortened by man_timescale in tests.
    void pause(int ms, bool pump = true) const { manPause(ms, pump); }

    // The unit's folder layout. The model folders are the device table's folder names by row; in
    // an experiment the snapshots go straight under the root.
    std::vector<std::string> modelFolders;
    // Whether the run is an experiment; none: never.
    std::function<bool()> experiment;
    std::string modelFolder(int devType) const;
    std::string Get_Dir(const std::string& root, const std::string& dir, std::uint16_t VN, int Action,
                        int range, int DevType, int U, int R, int Fl = 0) const;
    // The folder of man_vnum under man_dir, made when missing; throws when it cannot be made.
    std::string unitFolder() const;

private:
    MonitorFace* monitor_;
    LogView* memo_ = nullptr;
    std::function<void(bool)> waitIndicator_;
};

// The folder of Action (1 snapshots of a point, 2/10/14 a step's folder, 4/22 the unit, 17 the model)
// under root; type is the model's folder name.
std::string unitDir(const std::string& root, const std::string& dir, std::uint16_t VN, int Action, int range,
                    const std::string& type, int U, int R, bool experiment);

}  // namespace factory
