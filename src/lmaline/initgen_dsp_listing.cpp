/*
 * Builds the DSP listing as text lines from static row tables. Two computed lines come first: the
 * mode line from chosen register words and editor values, and the multiplier line. Listing then
 * appends table rows, printing register rows only when the register falls inside the snapshot's
 * parameter block under the current map. The snapshot's firmware version VerBP decides which
 * optional rows appear and in which order the blocks follow, at the thresholds 80, 89 and 95 (and
 * 260 for the mode line). Register numbers are read from the live map when each row is printed, so
 * the output follows whatever map is set at call time.
 */
#include <string_view>

#include "link/regmap.h"
#include "lmaline/initgen_dsp.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"

namespace {

using platform::Format;

// One line of the parameter tables. A line with a register shows its word; kFactoryNumber shows
// word 0; kText lines are always written. Lines starting "!!!" are placeholders for the firmware
// developer and carry no tab.
enum class Kind { Register, FactoryNumber, Text };
// reg points at the map variable rather than holding its number, so the number is read at print
// time and follows the current regmap.
struct Row {
    Kind kind;
    const int* reg;
    std::string_view text;
};

// Takes the map variable by reference so its address, not its current value, goes into the row.
constexpr Row par(const int& r, std::string_view text) {
    return {Kind::Register, &r, text};
}
constexpr Row text(std::string_view t) {
    return {Kind::Text, nullptr, t};
}

using namespace regmap;

// Printed in this order after the computed lines; the xn01 row is appended separately from
// firmware 89 on.
const Row kHead[] = {
    par(kr_pomeha, "r(kr_pomeha,%d);{максимальная амплитуда помехи}"),
    par(a_x0, "r(a_x0,%d);"),
    par(a_y0, "r(a_y0,%d);"),
    par(zpil, "r(zpil,%d);"),
    par(dzpil2, "r(dzpil2,%d);{настройка для добавления к zpil2 }"),
    par(sm_power, "r(sm_power,%d);{kod_pw=kod_pw+0.4-sm_power  в 10-х долях вольта}"),
    par(cur4, "r(cur4,%d);"),
    par(cur18, "r(cur18,%d);"),
    par(n_kr3, "{r(n_kr3,%d);} {800-откл номер коэфю. начиная с которого действует kr3_1}"),
    {Kind::FactoryNumber, nullptr, "r(znum,%d);"},
    par(vnum, "r(vnum,%d);"),
    par(nmod, "r(nmod,%d);"),
    par(fl_calc_ktrub, "r(fl_calc_ktrub,%d); {без расчета k_trub=f(dtrub)}"),
    par(lambda_tr, "r(lambda_tr,%d);{для учета доплера и для трубного варианта}"),
};
// The head block's last row, for firmware 89 and later.
const Row kHeadXn01 = par(xn01, "r(xn01,%d);{длина массива подавления пролаза}");

// Its plain text rows are printed as is, so the %d in them never gets a value.
const Row kUser[] = {
    text("{///////////// пользовательские настройки  //////////////}"),
    par(nks2, "r(nks2,%d);{в секундах"),
    text("826 широкая полоса из рассчета на 70mhz 4096 точки dpf"),
    text("165 2 -180 секунд коэффициент в calcnt умножен на 90}"),
    par(lcur4, "r(lcur4,%d);"),
    par(lcur20, "r(lcur20,%d);"),
    par(height, "r(height,%d);"),
    par(fl_leveldac, "r(fl_leveldac,%d);"),
    par(kr3_user, "r(kr3_user,%d);"),
    par(kr4_user, "r(kr4_user,%d);"),
    par(set_3, "r(set_3,%d);"),
    par(set_21, "r(set_21,%d);"),
    par(set_4, "r(set_4,%d);"),
    par(user_status, "r(user_status,%d); {включены все кроме fl_stab0 8,и fl_stab1 16}"),
    par(diam_trub, "r(diam_trub,%d);{в 10-х долях мм}"),
};

const Row kLine[] = {
    par(lmin, "r(lmin,%d); {if l<lmin l=lmin}"),
    par(nmax, "r(nmax,%d);"),
};

const Row kAlgorithmicHeader[] = {
    text(""),
    text("{/////////////алгоритмические  настройки  //////////////}"),
};

// Rows 1..39 of the algorithmic block; rows 40..42 follow in one of two forms, then the rest.
const Row kAlgorithmic[] = {
    par(NSP, "r(NSP,%d);"),
    par(fdpf0, "r(fdpf0,%d); {0- 2 коэф dpf0; 1-> 2-4   2-> 4 всегда для сыпучки}"),
    par(ts_prec, "r(ts_prec,%d); {точность вычислений 2000- 1 мм}"),
    par(nkr1, "r(nkr1,%d);{мм критерий для dl для опр. fls_tab0}"),
    par(nkr2, "r(nkr2,%d);{ миним. длинна перезахвата,мм}"),
    par(nkr2_1, "r(nkr2_1,%d); { тоже при использовании фильтра из 2-х коэф-в }"),
    text("!!!r(nkr3,=NKR3=);{0-откл 1800 вкл мм максимальная длина правого перезахвата до при fl_stab2=0}"),
    par(nkr_stab, "r(nkr_stab,%d);{мм долговременная стабильность, за tim_stab}"),
    par(nkr_stab2, "r(nkr_stab2,%d);{мм диапазон изменения расст для определения fl_stab2 }"),
    par(num_krstab, "r(num_krstab,%d);{количесвто элемнтов в массиве при вычислении fl_stab1}"),
    text("!!!r(tim_stab0,=Tim_Stab0=);{Первичное время определения стабильного сигнала}"),
    par(tim_stab, "r(tim_stab,%d);{секунд, стабильность}"),
    par(tim_stab1, "r(tim_stab1,%d);{рассчет fl_amp}"),
    par(tim_stab2, "r(tim_stab2,%d);{секунд, стабильность для опред fl_stab2}"),
    text("!!!r(tim_stab3,=Tim_Stab3=);{Минимальное время между перезахватами 0 - t=max(nks2,tim_stab)}"),
    par(num_sl0, "r(num_sl0,%d);{количество усреднений при вычислении amp_sl0usr}"),
    text("{r(tim_stabv,120);} {0-отключение calc_nstab}"),
    text("{при nn21>nn22 алгоритм защиты от 2-х кратного выключается}"),
    par(nn21, "r(nn21,%d);\t{17->2.41 м  34->4.82 м}"),
    par(nn22, "r(nn22,%d);\t{29->4.11 м  58->82.3 м}"),
    text("  {при nn22=0 nn22_1=nmax/2+1}"),
    par(nn32, "r(nn32,%d);{при nn32=0 nn32_1=nmax/3+1}"),
    par(nk0, "r(nk0,%d);{подавление 2-х кр-х}"),
    par(nk3, "r(nk3,%d);  {подавление 3-х кр-х}"),
    par(dn3x, "r(dn3x,%d);"),
    par(dn2x, "r(dn2x,%d);"),
    par(n0_dno, "r(n0_dno,%d);   {выкл} {нижняя граница}"),
    par(dn_dno, "r(dn_dno,%d); {смещение в коэфф. от верхней границы влево отн. fzahv}"),
    par(nk_dno, "r(nk_dno,%d);  {амплитудный критерий}"),
    par(k_dno, "r(k_dno,%d);{8.8 1397->5.45 1/(sqrt(1.4)-1)  1.4->eps_min}"),
    text("{для расчета доп. нижней границы через height}"),
    par(ku_pr, "r(ku_pr,%d); {коэффициент накладываемый на массив подавления пролаза}"),
    text("{kk01[i]=kk01[i]*ku_pr/256 т.е. 256 соотв. к=1}"),
    text("{определение наличия сигнала в окрестности частоты слежения}"),
    par(nkoef_valid, "r(nkoef_valid,%d);  {количество коэфф. в одну сторону от основнного}"),
    text("{по которым производится поиск сигнала для определения fl_validsp}"),
    par(twait_speed, "r(twait_speed,%d);  {время ожидания при потере сигнала для обнуления скорости}"),
    par(dl_spnul, "r(dl_spnul,%d);    {расстояние для рассчета обнуляемой скорости   }"),
    text("{при отсутсвии сигнала защита от помех}"),
};
// Rows 40..42: commented out from firmware 95 on.
const Row kSpectrumCommented[] = {
    par(k_rfs2, "{r(k_rfs2,%d);}{(1+k_rfs2/65536)-коэффициент увеличения rfsdiv}"),
    par(rfs_kolvo, "{r(rfs_kolvo,%d);} {количиество изменнеий rfsdiv_i}"),
    par(num_codp, "{r(num_codp,%d);} {количество усреднений спектра }"),
};
// Same registers as kSpectrumCommented but active; used only below firmware 95.
const Row kSpectrumPlain[] = {
    par(k_rfs2, "r(k_rfs2,%d);{(1+k_rfs2/65536)-коэффициент увеличения rfsdiv}"),
    par(rfs_kolvo, "r(rfs_kolvo,%d); {количиество изменнеий rfsdiv_i}"),
    par(num_codp, "r(num_codp,%d); {количество усреднений спектра }"),
};
// Closes the algorithmic block in both layouts.
const Row kAlgorithmicEnd[] = {
    par(kpomeha, "r(kpomeha,%d);{ коэффициент эффективности подавления помехи от расстояния}"),
    par(vmax, "r(vmax,%d); {мм/мин}"),
    par(oaf1, "r(oaf1,%d);   {ограничение по ускорению ст.}"),
    par(oaf0, "r(oaf0,%d); { мл }"),
};

// Firmware versions where the listing changes.
constexpr int kModeLineWithNkr3 = 80;
// The listing gets kHeadXn01 from this firmware on.
constexpr int kHeadWithXn01 = 89;
// From this firmware on the user block moves to the front and the spectrum rows are commented out.
constexpr int kUserBlockFirst = 95;
// From this firmware on the mode line ends with gloop.
constexpr int kModeLineWithGloop = 260;

// Collects lines in order. It holds the snapshot by reference, so the TFotFile must outlive it.
class Listing {
public:
    explicit Listing(const TFotFile& fot) : fot_(fot) {}

    template <std::size_t N>
    void add(const Row (&rows)[N]) {
        for (const Row& r : rows) add(r);
    }
    void add(const Row& r) {
        // Rows starting "!!!" get no leading tab. Text rows are never formatted, so placeholders
        // like =NKR3= stay as written.
        const std::string tab = r.text.starts_with("!!!") ? "" : "\t";
        if (r.kind == Kind::Text) {
            lines.push_back(tab + std::string(r.text));
        } else if (r.kind == Kind::FactoryNumber) {
            // The factory number is word 0 of the block, the register znum itself.
            lines.push_back(tab + Format(r.text, word(0)));
        } else {
            // Registers beyond the map's parameter count are not in the snapshot's block.
            const int at = *r.reg - regmap::znum;
            // Only positions 0 up to the low byte of par_kol are printed: par_kol 0x0150 allows
            // 0..80. Registers below znum give a negative position and are dropped too.
            if (at >= 0 && at <= (regmap::par_kol & 0xFF)) lines.push_back(tab + Format(r.text, word(at)));
        }
    }
    std::vector<std::string> lines;

private:
    int word(int at) const {
        // Positions past the block's end read as 0 instead of failing.
        return static_cast<std::size_t>(at) < fot_.per.size() ? fot_.per[static_cast<std::size_t>(at)] : 0;
    }
    const TFotFile& fot_;
};

std::string modeLine(const DspListingValues& v, const TFotFile& fot) {
    const auto w = [&fot](int r) { return fot.parWord(r); };
    // Before firmware 80 the first sm value is fixed at 1 and nkr3 gets its own r(n_kr3,...) line.
    const int first = fot.VerBP < kModeLineWithNkr3 ? 1 : v.nkr3;
    // The second sm group is left open so gloop can be appended before ");" is closed below.
    std::string s =
        Format("{%d}\tsm(%d,%d,%d,%d,%d,%d,%d);\tsm(%d,%d,%d,%d,%d,%d,%d", v.R, first, w(regmap::nnt),
               w(regmap::rfsdiv), w(regmap::dev), w(regmap::f0_lo), w(regmap::f0), w(regmap::sin), fot.zl0,
               v.kr3, v.kr31, fot.N0, w(regmap::sclk), w(regmap::pil), v.U);
    if (fot.VerBP >= kModeLineWithGloop) s += Format(",%d", w(regmap::gloop));
    return s + ");";
}

// The 16 multipliers become two sm groups of seven, then s() for entries 14 and 15:
// "\tsm(k0,..,k6); sm(k7,..,k13); s(k14); s(k15);".
std::string multiplierLine(const std::array<std::uint16_t, 16>& k) {
    std::string s = "\tsm(";
    for (int i = 0; i < 7; ++i) s += std::to_string(k[i]) + (i < 6 ? "," : "); sm(");
    for (int i = 7; i < 14; ++i) s += std::to_string(k[i]) + (i < 13 ? "," : "); ");
    return s + Format("s(%d); s(%d);", k[14], k[15]);
}

}  // namespace

// The two computed lines come first, then an empty separator line. Block order then depends on
// VerBP: below 95 the algorithmic block comes first with live spectrum rows and the user block
// last. From 95 on the user block comes first and the spectrum rows are commented out.
std::vector<std::string> dspListingLines(const DspListingValues& v, const TFotFile& fot) {
    Listing l(fot);
    l.lines = {modeLine(v, fot), multiplierLine(v.kk01)};
    if (fot.VerBP < kModeLineWithNkr3) l.lines.push_back(Format("r(n_kr3,%d);", v.nkr3));
    l.lines.emplace_back();
    l.add(kHead);
    if (fot.VerBP >= kHeadWithXn01) l.add(kHeadXn01);
    if (fot.VerBP < kUserBlockFirst) {
        l.add(kAlgorithmicHeader);
        l.add(kLine);
        l.add(kAlgorithmic);
        l.add(kSpectrumPlain);
        l.add(kAlgorithmicEnd);
        l.add(kUser);
    } else {
        l.add(kUser);
        l.add(kLine);
        l.add(kAlgorithmicHeader);
        l.add(kAlgorithmic);
        l.add(kSpectrumCommented);
        l.add(kAlgorithmicEnd);
    }
    l.add(text("{///////////// дополнительные настройки  //////////////}"));
    return std::move(l.lines);
}
