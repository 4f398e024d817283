/*
 * Gives the factory steps the monitor windows through one shared MonitorFace. Its calls forward to
 * Form7 (the save, the view flag, the filter search) or to Form5 (the capture) when that window
 * exists. Otherwise they answer 1, false or nothing.
 */
#include "monitor/station_face.h"

#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"

namespace {
class MonitorWindows final : public factory::MonitorFace {
public:
    int sbp() override { return Form7.get() ? Form7->sbp() : 1; }
    bool DoFot(int mode) override { return Form5.get() && Form5->DoFot(mode); }
    bool DoFot(int mode, const std::function<bool()>& dropIf, bool& dropped) override {
        // dropped is cleared first, so it reads false even without Form5.
        dropped = false;
        return Form5.get() && Form5->DoFot(mode, dropIf, dropped);
    }
    bool fl_FotView() const override { return Form7.built() && Form7->fl_FotView; }
    void SearchFiltr(int ind, std::uint8_t searchType, bool usr) override {
        if (Form7.get()) Form7->SearchFiltr(ind, searchType, usr);
    }
    TFotFile* snapshot() override { return fot_file; }
};
}  // namespace

factory::MonitorFace& stationMonitorFace() {
    static MonitorWindows face;
    return face;
}
