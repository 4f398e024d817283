/*
 * Converts the editor's text files to values and back. readTemplateLines parses the template
 * lines, readSchemes and writeSchemes map each scheme to a fixed run of "key = value" lines in one
 * field order, and readUserControls and writeUserControls map the user settings. In schemes and
 * settings only the text after the first " = " is read, so a line's place, not its key, decides
 * its field. readadv only reports whether adv.txt exists.
 */
#include "lmaline/fmprolaz_files.h"

#include <algorithm>
#include <cctype>

#include "link/devtypes.h"
#include "platform/delphi.h"

namespace lma {

namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// The one character after the key as a number; -1 when it is none.
int oneDigit(const std::string& s, std::size_t keyLen) {
    if (s.size() <= keyLen || !std::isdigit(static_cast<unsigned char>(s[keyLen]))) return -1;
    return s[keyLen] - '0';
}

// The text after the first " = ", empty when there is none.
std::string valueOf(const std::string& line) {
    const std::size_t at = line.find(" = ");
    return at == std::string::npos ? std::string() : line.substr(at + 3);
}

// Spaces are removed and case ignored, so " TRUE " is true. An integer counts as true when
// nonzero, and anything else gives def.
bool boolOf(const std::string& text, bool def) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true") return true;
    if (t == "false") return false;
    std::int32_t v = 0;
    if (platform::TryStrToInt(t, v)) return v != 0;
    return def;
}

std::string boolText(bool b) {
    return b ? "True" : "False";
}

std::string fixed(const char* fmt, double v, char mark) {
    return platform::FormatV(fmt, {v}, mark);
}

}  // namespace

// Each entry starts at a "name=" line and may carry "flag=", "u=", "r=" and "kred=" lines in that
// order, then numbers up to a blank line. With u 0..3 and r 1..5, kred and the numbers go to
// urkred[u][r] and ura[u][r]; otherwise they go to kred and a. Only a name resets u and r, so a
// later block without them reuses the last pair.
std::vector<TemplateLine> readTemplateLines(const std::vector<std::string>& lines, char decimalMark) {
    std::vector<TemplateLine> t(kTemplateLines);
    const std::size_t n = lines.size();
    std::size_t p = 0;
    int entry = -1;
    int u = -1, r = -1;
    auto valid = [&] { return u >= 0 && u <= 3 && r >= 1 && r <= 5; };
    while (p < n) {
        if (startsWith(lines[p], "name=")) {
            ++entry;
            // Entries beyond the table are read over and dropped.
            if (entry < kTemplateLines) t[static_cast<std::size_t>(entry)].name = lines[p].substr(5);
            u = r = -1;
            ++p;
        }
        TemplateLine* e =
            entry >= 0 && entry < kTemplateLines ? &t[static_cast<std::size_t>(entry)] : nullptr;
        if (p < n && startsWith(lines[p], "flag=")) {
            // A flag that is not a digit reads as 0.
            if (e) e->fl = std::max(oneDigit(lines[p], 5), 0);
            ++p;
        }
        // oneDigit takes one character only, so "u=12" reads as 1.
        if (p < n && startsWith(lines[p], "u=")) u = oneDigit(lines[p++], 2);
        if (p < n && startsWith(lines[p], "r=")) r = oneDigit(lines[p++], 2);
        if (p < n && startsWith(lines[p], "kred=")) {
            const std::int32_t k = platform::StrToIntDef(lines[p].substr(5), 0);
            if (e && valid())
                e->urkred[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)] = k;
            else if (e)
                e->kred = k;
            ++p;
        }
        int count = 0;
        // Up to 101 numbers are stored per block; further ones are read past, and an unreadable
        // line counts as 0.
        while (p < n && !lines[p].empty()) {
            double v = 0;
            if (!platform::TryStrToFloat(lines[p], v, decimalMark)) v = 0;
            if (e && count < 101) {
                if (valid())
                    e->ura[static_cast<std::size_t>(u)][static_cast<std::size_t>(r)]
                          [static_cast<std::size_t>(count)] = v;
                else
                    e->a[static_cast<std::size_t>(count)] = v;
            }
            ++count;
            ++p;
        }
        // A non-blank line matching no key was taken as a number above, so every pass moves on.
        if (p < n && lines[p].empty()) ++p;
    }
    return t;
}

// The first name is always listed, even when empty; the list ends at the first later entry with no
// name, so names A, B, "", C give A and B.
std::vector<std::string> templateNames(const std::vector<TemplateLine>& lines) {
    std::vector<std::string> names;
    if (lines.empty()) return names;
    names.push_back(lines[0].name);
    for (std::size_t i = 1; i < lines.size() && !lines[i].name.empty(); ++i) names.push_back(lines[i].name);
    return names;
}

std::vector<Scheme> readSchemes(const std::vector<std::string>& lines) {
    std::vector<Scheme> out;
    for (std::size_t at = 0; at + kSchemeLines <= lines.size() && out.size() < kMaxSchemes;
         at += kSchemeLines) {
        auto v = [&](int line) { return valueOf(lines[at + static_cast<std::size_t>(line - 1)]); };
        auto num = [&](int line, double def) { return strtofloatdefx(v(line), def); };
        auto integer = [&](int line, int def) { return platform::StrToIntDef(v(line), def); };
        Scheme s;
        s.name = v(1);
        for (int i = 0; i < kMultipliers; ++i)
            s.k[static_cast<std::size_t>(i)] = static_cast<float>(num(2 + i, 1));
        s.kr3k = static_cast<float>(num(18, 1));
        s.kr31k = static_cast<float>(num(19, 1));
        s.sr_pr = platform::Byte(integer(20, 70));
        s.fl_dec = boolOf(v(21), true);
        s.nasp = platform::Word(integer(22, 0));
        s.kosl = static_cast<float>(num(23, 1));
        s.fl_a1 = boolOf(v(24), true);
        s.fl_a2 = boolOf(v(25), true);
        s.dA = static_cast<float>(num(26, 3));
        s.fl_da = boolOf(v(27), true);
        s.n01 = platform::Word(integer(28, 16));
        s.nkr3 = platform::Word(integer(29, 50));
        s.kr3clc = boolOf(v(30), true);
        s.calcln = v(31);
        out.push_back(std::move(s));
    }
    return out;
}

// Emits each scheme as the 31 lines readSchemes addresses, in the same order; flags go out as True
// or False, which boolOf reads back.
std::vector<std::string> writeSchemes(const std::vector<Scheme>& schemes, char mark) {
    std::vector<std::string> out;
    for (const Scheme& s : schemes) {
        out.push_back("sch name = " + s.name);
        for (int i = 0; i < kMultipliers; ++i)
            out.push_back(platform::FormatV(
                "k%d = %3.2f", {std::int64_t{i}, double{s.k[static_cast<std::size_t>(i)]}}, mark));
        out.push_back(fixed("kkr3 = %3.2f", s.kr3k, mark));
        out.push_back(fixed("kkr31 = %3.2f", s.kr31k, mark));
        out.push_back("sr_pr = " + std::to_string(s.sr_pr));
        out.push_back("decreasing = " + boolText(s.fl_dec));
        out.push_back("nasp = " + std::to_string(s.nasp));
        out.push_back("kosl = " + platform::FloatToStr(static_cast<double>(s.kosl), mark));
        out.push_back("A1 = " + boolText(s.fl_a1));
        out.push_back("A2 = " + boolText(s.fl_a2));
        out.push_back(fixed("kdA = %3.2f", s.dA, mark));
        out.push_back("fl_da = " + boolText(s.fl_da));
        out.push_back("n01 = " + std::to_string(s.n01));
        out.push_back("nkr3 = " + std::to_string(s.nkr3));
        out.push_back("kr3_clc = " + boolText(s.kr3clc));
        out.push_back("prlzln = " + s.calcln);
    }
    return out;
}

// Reads at most kUserLines + 1 lines and assigns each by position. A flag counts as on for any
// text except exactly "0", so the "-1" that writeUserControls writes, or an empty value, is on.
void readUserControls(const std::vector<std::string>& lines, bool adv, bool ball, UserControls& u) {
    const int n = static_cast<int>(std::min<std::size_t>(lines.size(), kUserLines + 1));
    for (int i = 0; i < n; ++i) {
        const std::string v = valueOf(lines[static_cast<std::size_t>(i)]);
        const bool notZero = v != "0";
        auto num = [&](double def) { return strtofloatdefx(v, def); };
        auto integer = [&](int def) { return platform::StrToIntDef(v, def); };
        switch (i) {
            case 0:
                u.kyellow = num(2);
                break;
            case 1:
                u.kdec = num(4);
                break;
            case 2:
                u.nkoef = integer(0);
                break;
            case 3:
                // fl_inc is only ever cleared here, and only in advanced mode; any other value
                // leaves inc as it was.
                if (adv && v == "0") u.inc = false;
                break;
            case 4:
                if (adv) u.curln = notZero;
                break;
            case 5:
                if (adv) u.cutsig = notZero;
                break;
            case 6:
                u.pom0 = integer(0);
                break;
            case 7:
                u.pom1 = integer(1);
                break;
            case 8:
                u.kpom = num(2);
                break;
            // A saved "0" unchecks the box, so that the file gives back what was saved.
            case 9:
                u.autocnf = notZero;
                break;
            case 10:
                u.kpns = num(2);
                break;
            case 11:
                u.lnmul = num(1);
                break;
            case 12:
                u.useMinLn = notZero;
                break;
            case 13:
                // A missing or unreadable pom0auto keeps its current value.
                u.pom0auto = integer(u.pom0auto);
                break;
            case 14:
                u.calcAll = notZero;
                break;
            case 15:
                u.showMinLn = notZero;
                break;
            case 16:
                u.kpom2 = num(1);
                break;
            case 17:
                u.cutn0 = integer(1);
                break;
            case 18:
                u.cutw = integer(1);
                break;
            case 19:
                u.kpnsKr3 = num(2);
                break;
            case 20:
                u.autoKr3 = notZero;
                break;
            case 21:
                // cutBall is read only when ball is set; writeUserControls writes no line for it.
                if (ball) u.cutBall = notZero;
                break;
            default:
                break;
        }
    }
}

// Builds the 21 setting lines in the order readUserControls reads them. When present has exactly
// kUserLines lines, it is updated in place instead, so its later lines are kept. In that case the
// fl_useMinLn and fl_CalcAll lines change only when pomuse is set.
std::vector<std::string> writeUserControls(const std::vector<std::string>& present, const UserControls& u,
                                           bool pomuse, char mark) {
    auto b = [](bool on) { return std::string(on ? "-1" : "0"); };
    auto f = [&](const char* fmt, double v) { return platform::FormatV(fmt, {v}, mark); };
    const std::vector<std::string> lines{
        f("kinc = %4.2f", u.kyellow),
        f("kdec = %4.2f", u.kdec),
        "dist = " + std::to_string(u.nkoef),
        "fl_inc = " + b(u.inc),
        "fl_curln = " + b(u.curln),
        "fl_cutsig = " + b(u.cutsig),
        "pom0 = " + std::to_string(u.pom0),
        "pom1 = " + std::to_string(u.pom1),
        f("kpom = %3.1f", u.kpom),
        "fl_autocnf = " + b(u.autocnf),
        f("kpomnois = %3.1f", u.kpns),
        f("kmulMinLn = %3.2f", u.lnmul),
        "fl_useMinLn = " + b(u.useMinLn),
        "pom0auto = " + std::to_string(u.pom0auto),
        "fl_CalcAll = " + b(u.calcAll),
        "fl_ShowMLn = " + b(u.showMinLn),
        f("kpom2 = %3.1f", u.kpom2),
        "N0CutSig = " + std::to_string(u.cutn0),
        "WCutSig = " + std::to_string(u.cutw),
        f("Kr3noise = %3.1f", u.kpnsKr3),
        "fl_autoKr3 = " + b(u.autoKr3),
    };
    if (present.size() != kUserLines) return lines;
    std::vector<std::string> out = present;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if ((i != 12 && i != 14) || pomuse) out[i] = lines[i];
    return out;
}

// A filesystem error is caught in ec rather than thrown, so it counts as absent.
int readadv(const std::filesystem::path& configs) {
    std::error_code ec;
    return std::filesystem::exists(configs / "adv.txt", ec) ? 1 : 0;
}

}  // namespace lma
