/*
 * Copies an init.cpp template line by line with a cursor i_, rewriting marked lines. The fzag and
 * sensor_tip_define checks run on every line. A state (0, 10, 20, 30, 100) decides which block
 * handler may take over. A handler consumes template lines itself, pushes them to the output, and
 * hands back the line that closed its block for run to push. Inside the case and application
 * blocks, substituteParam rewrites "mo.<name>" assignments with the parameter-block word at the
 * header row's address. For this, model_, set by the sensor-type line, must come before the case
 * block.
 */
#include "lmaline/initgen_pass.h"

#include <algorithm>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"

namespace initgen {

// Bounds-checked: a negative position or one past the block reads 0.
std::uint16_t perWord(const WriteInitArgs& a, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < a.per.size() ? a.per[position] : 0;
}

bool isPresent(const WriteInitArgs& a, int position) {
    return position >= 0 && static_cast<std::size_t>(position) < a.present.size() && a.present[position] != 0;
}

std::string substituteParam(const WriteInitArgs& a, std::string line, bool caseBlock, std::size_t comment) {
    // Rows 0 to per_count, capped at the table's last index. A negative per_count tests no row.
    const int lastRow = std::min<int>(a.per_count, kHdrParamsCount - 1);
    for (int k = 0; k <= lastRow; ++k) {
        const Tparam& row = hdr_params[k];
        if (row.name.empty()) continue;
        // The name must be followed by a space or '=', so row "ab" does not match "mo.abc=".
        std::size_t at = pos("mo." + row.name + " ", line);
        if (at == 0) at = pos("mo." + row.name + "=", line);
        if (at == 0) continue;
        // In the case block, the first row matched after the comment's start ends the search and
        // the line stays as it is.
        if (caseBlock && comment > 0 && comment < at) break;
        if (!isPresent(a, row.adr)) continue;
        // In the case block, an address at or past par_kol also ends the search with the line
        // unchanged.
        if (caseBlock && row.adr >= regmap::par_kol) break;
        // For example, "mo.gain = 42;//! " followed by everything after the line's first ';'. If
        // the line has no ';', the whole old line follows.
        return "mo." + row.name + " = " + std::to_string(perWord(a, row.adr)) + ";//! " +
               afterSemicolon(line);
    }
    return line;
}

namespace {

// The firmware's highest model code with a define of its own.
constexpr int kLastDefinedModel = devmodel::kLastModelCode;

class LinePass {
public:
    LinePass(const PassInput& in, std::vector<std::string>& out)
        : in_(in), a_(in.args), tpl_(in.tpl), out_(out) {}

    // When stateStep returns false, its handler has already pushed the line, so dropping it here
    // loses nothing.
    std::uint16_t run(std::string& msg) {
        while (i_ < tpl_.size()) {
            std::string line = tpl_[i_++];
            // A fzag block counts only when the list has more than kFzagMinLines lines. On
            // success, line becomes the "fzag end" line, which then goes through the remaining
            // checks.
            if (in_.fzag && in_.fzag->size() > kFzagMinLines && contains(line, "FZAGFZAG") &&
                !fzagBlock(line)) {
                msg = "init.cpp err: \"//fzag end\" not found";
                return initrez::kNoFzagEnd;
            }
            if (contains(line, "sensor_tip_define")) sensorType(line);
            if (!stateStep(line)) break;
            out_.push_back(std::move(line));
        }
        return initrez::kOk;
    }

private:
    bool more() const { return i_ < tpl_.size(); }
    std::string tag(int code) const { return getdevtip(code); }

    // False when the template ends before the block's "fzag end".
    bool fzagBlock(std::string& line) {
        // Major parts are compared first, then minor ones. For example, init 329.4 against fzag
        // 329.5 asks.
        const bool older = in_.V0 < in_.F0 || (in_.V0 == in_.F0 && in_.V1 < in_.F1);
        if (older) {
            const std::string sep(1, dec_sep);
            const std::string q = platform::Format("Версия init %d%s%d < версии fzg %d%s%d\r\nПисать fzag ?",
                                                   in_.V0, sep, in_.V1, in_.F0, sep, in_.F1);
            // Answering no leaves the block as the template has it.
            if (!platform::askYesNo(q)) return true;
        }
        const std::string model = "fz.tip=" + tag(in_.tipWord);
        out_.push_back(line);
        // If no line carries the "fz.tip=" tag, the rest of the template is copied here and the
        // pass then fails.
        while (more()) {
            out_.push_back(tpl_[i_++]);
            if (contains(out_.back(), model)) break;
        }
        out_.insert(out_.end(), in_.fzag->begin(), in_.fzag->end());
        if (more()) ++i_;  // the template's own hardware line, replaced by the list
        while (more() && !contains(tpl_[i_], "fzag end")) ++i_;
        if (!more()) return false;
        line = tpl_[i_++];
        return true;
    }

    // Pushes the marker line and puts the define in place of the template's next line. The model
    // is kept in model_ for the case label.
    void sensorType(std::string& line) {
        out_.push_back(line);
        if (more()) ++i_;
        model_ = in_.tipWord & 0xFF;
        // A model code above the last defined one gets a warning line instead of a define.
        line = model_ <= kLastDefinedModel ? "#define C" + tag(model_)
                                           : platform::utf8ToCp1251("!!! #define УКАЖИ ТИП ДАТЧИКА !!!");
    }

    // False when the template ended inside a block: the pass is over.
    bool stateStep(std::string& line) {
        // "//stp=10" moves to 10, the case block moves to 20, the application's "#endif" moves to
        // 30 and "stp=30" moves to 100. From 100 on, lines are copied unchanged. With no
        // application marker the pass stays in 20.
        switch (state_) {
            case 0:
                if (contains(line, "//stp=10")) state_ = 10;
                return true;
            case 10:
                return !contains(line, "switch(fz.tip)") || caseBlock(line);
            case 20:
                return in_.appMarker.empty() || !contains(line, in_.appMarker) || applicationBlock(line);
            case 30:
                if (contains(line, "stp=30")) {
                    out_.push_back(line);
                    // Takes the template line after the marker. If the template ends there, the
                    // new line gets no comment.
                    const std::string next = more() ? tpl_[i_++] : std::string();
                    line = "fz.tip = " + tag(in_.tipWord) + ";//! " + afterSemicolon(next);
                    state_ = 100;
                }
                return true;
            default:
                return true;
        }
    }

    bool caseBlock(std::string& line) {
        out_.push_back(line);
        // Uses model_ from the sensor-type line, which is 0 if the template had none.
        const std::string caseLabel = "case " + tag(model_) + ":";
        while (more() && !contains(tpl_[i_], caseLabel)) out_.push_back(tpl_[i_++]);
        if (!more()) return false;
        out_.push_back(tpl_[i_++]);
        while (more() && !contains(tpl_[i_], "//stp=20")) out_.push_back(caseLine(tpl_[i_++]));
        if (!more()) return false;
        line = tpl_[i_++];
        state_ = 20;
        return true;
    }

    std::string caseLine(std::string line) const {
        // Taken before any keyline replacement, so it measures the template's own text.
        const std::size_t comment = pos("//", line);
        if (a_.keylines) {
            const std::string lower = lowerAscii(line);
            for (const auto& [key, text] : *a_.keylines) {
                // The list ends at its first empty key. Keys are tested against the lower-cased
                // line, so a key with upper-case ASCII letters never matches.
                if (key.empty()) break;
                if (contains(lower, key)) {
                    line = platform::utf8ToCp1251(text);
                    break;
                }
            }
        }
        line = substituteParam(a_, std::move(line), true, comment);
        // If the first "mo." lies after the comment start, the array and gain rules are skipped. A
        // line without "mo." gives 0 and goes on.
        if (comment > 0 && pos("mo.", line) > comment) return line;
        return arrayAndGainLines(std::move(line));
    }

    std::string arrayAndGainLines(std::string line) const {
        // The rules run in order (sm, sn, snx, sox, then gains), each on the line as the previous
        // one left it.
        for (int k = 1; k <= 5; ++k)
            if (a_.sm[k - 1] && contains(line, "//sm" + std::to_string(k)))
                line = smLine(line, *a_.sm[k - 1], k);
        for (int k = 1; k <= 5; ++k)
            if (a_.sn[k - 1] && contains(line, "//sn" + std::to_string(k))) line = snLine(*a_.sn[k - 1], k);
        for (int k = 1; k <= 5; ++k)
            if (a_.sn[k - 1] && contains(line, "//snx" + std::to_string(k))) line = snxLine(*a_.sn[k - 1], k);
        for (int k = 1; k <= 5; ++k)
            if (a_.sm[k - 1] && contains(line, "//sox" + std::to_string(k)))
                line = soxLine(line, *a_.sm[k - 1], k);
        if (a_.glp) line = applyLoopGains(std::move(line), *a_.glp);
        return line;
    }

    bool applicationBlock(std::string& line) {
        out_.push_back(line);
        while (more()) {
            std::string l = tpl_[i_++];
            if (contains(l, "#endif")) {
                line = std::move(l);
                state_ = 30;
                return true;
            }
            // Outside model conditions, the general rule runs without the comment or par_kol
            // limits.
            if (!contains(l, "if(fz.tip==")) {
                out_.push_back(substituteParam(a_, std::move(l), false));
                continue;
            }
            out_.push_back(std::move(l));
            // The body of a model condition takes the block's values only when the whole type word is
            // model 6 (a type word with flags in its high byte keeps the template's body).
            if (!more()) break;
            if (in_.tipWord == devmodel::kBulk1) {
                out_.push_back(substituteParam(a_, tpl_[i_++], false));
            } else {
                // Otherwise two lines pass through untouched, where the substituted form takes
                // only one.
                out_.push_back(tpl_[i_++]);
                if (more()) out_.push_back(tpl_[i_++]);
            }
        }
        // Reached only when the template ends before "#endif".
        return false;
    }

    const PassInput& in_;
    const WriteInitArgs& a_;
    const std::vector<std::string>& tpl_;
    std::vector<std::string>& out_;
    std::size_t i_ = 0;
    int state_ = 0;
    int model_ = 0;
};

}  // namespace

// A fresh pass for each call. Lines are appended to out, which is not cleared.
std::uint16_t linePass(const PassInput& in, std::vector<std::string>& out, std::string& msg) {
    return LinePass(in, out).run(msg);
}

}  // namespace initgen
