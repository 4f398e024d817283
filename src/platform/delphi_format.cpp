// Float text and Format as the original runtime writes them. Digits are written by std::to_chars
// and read by strtod_l in the C locale: Qt switches the process to the user's locale on start,
// and the decimal mark must stay the one the program asks for.
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/delphi.h"

namespace platform {

namespace {

// The runtime works with 15 significant digits for doubles; more would show binary noise.
constexpr int kSignificant = 15;
constexpr int kMaxDecimals = 18;
constexpr int kDefaultFixedDecimals = 2;
// Widths and precisions come from format texts and '*' arguments; a wild one must not make the
// text grow without bound.
constexpr std::int64_t kMaxWidth = 65535;

// A finite number as significant digits: value = 0.d1d2d3... x 10^exp, the runtime's own
// convention (123.45 has exp 3, 0.001 has exp -2). Zero has no digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exp = 0;
};

Decimal toDecimal(double v, int significant) {
    Decimal d;
    d.negative = std::signbit(v);
    if (v == 0) return d;
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, significant - 1);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    int exp10 = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp10);
    d.exp = exp10 + 1;
    return d;
}

// Adds one unit in the last kept place.
void carryOne(Decimal& d) {
    auto i = static_cast<std::ptrdiff_t>(d.digits.size()) - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
        d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
        ++d.digits[static_cast<std::size_t>(i)];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exp;
    }
}

// Keeps `keep` leading digits, a dropped half or more rounding away from zero; trailing zeros go.
void roundDigits(Decimal& d, int keep) {
    if (keep < static_cast<int>(d.digits.size())) {
        const bool up = keep >= 0 && d.digits[static_cast<std::size_t>(keep)] >= '5';
        d.digits.resize(static_cast<std::size_t>(std::max(keep, 0)));
        if (up) carryOne(d);
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exp = 0;
}

std::string nonFinite(double v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

char digitAt(const Decimal& d, int i) {
    return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
}

// Integer part, grouped by three with `thousands` when it is not 0.
std::string integerPart(const Decimal& d, char thousands) {
    if (d.exp <= 0) return "0";
    std::string out;
    for (int i = 0; i < d.exp; ++i) {
        if (thousands != 0 && i > 0 && (d.exp - i) % 3 == 0) out += thousands;
        out += digitAt(d, i);
    }
    return out;
}

std::string fixedText(double v, int decimals, char mark, char thousands) {
    if (!std::isfinite(v)) return nonFinite(v);
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    Decimal d = toDecimal(v, kSignificant);
    roundDigits(d, d.exp + decimals);
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += integerPart(d, thousands);
    if (decimals > 0) {
        out += mark;
        for (int i = 0; i < decimals; ++i) out += digitAt(d, d.exp + i);
    }
    return out;
}

// "d.dddE+ddd": `precision` digits in all, the exponent signed and of at least three digits.
std::string exponentText(double v, int precision, char mark) {
    if (!std::isfinite(v)) return nonFinite(v);
    precision = std::clamp(precision, 1, kMaxDecimals);
    Decimal d = toDecimal(v, std::min(precision, kSignificant));
    roundDigits(d, precision);
    const int exp10 = d.digits.empty() ? 0 : d.exp - 1;
    std::string out = d.negative && !d.digits.empty() ? "-" : "";
    out += digitAt(d, 0);
    if (precision > 1) out += mark;
    for (int i = 1; i < precision; ++i) out += digitAt(d, i);
    std::string e = std::to_string(std::abs(exp10));
    if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
    return out + "E" + (exp10 < 0 ? "-" : "+") + e;
}

// The runtime's general format: the shortest text of `precision` significant digits, fixed
// notation while the integer digits fit the precision and the value is at least 0.0001
// (0.00001 already prints as 1E-5), otherwise "1.5E20" / "1E-5".
std::string generalText(double v, int precision, char mark) {
    if (!std::isfinite(v)) return nonFinite(v);
    precision = std::clamp(precision, 1, kSignificant);
    Decimal d = toDecimal(v, precision);
    roundDigits(d, precision);
    if (d.digits.empty()) return "0";
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.exp > precision || d.exp < -3) {
        out += d.digits[0];
        if (n > 1) out += mark + d.digits.substr(1);
        return out + "E" + std::to_string(d.exp - 1);
    }
    out += integerPart(d, 0);
    if (n > d.exp) {
        out += mark;
        for (int i = d.exp; i < n; ++i) out += digitAt(d, i);
    }
    return out;
}

}  // namespace

bool TryStrToFloat(std::string_view text, double& value, char decimalMark) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    // Rebuilt in the C form after checking the runtime's grammar, so that strtod_l sees
    // nothing it would read differently (hex floats, "inf", "nan").
    std::string c;
    std::size_t i = b;
    if (i < e && (text[i] == '+' || text[i] == '-')) c += text[i++];
    int mantissaDigits = 0;
    bool mark = false;
    for (; i < e; ++i) {
        const char ch = text[i];
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            c += ch;
            ++mantissaDigits;
        } else if (ch == decimalMark && !mark) {
            c += '.';
            mark = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    if (i < e && (text[i] == 'e' || text[i] == 'E')) {
        c += 'e';
        ++i;
        if (i < e && (text[i] == '+' || text[i] == '-')) c += text[i++];
        int expDigits = 0;
        for (; i < e && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++expDigits) c += text[i];
        if (expDigits == 0) return false;
    }
    if (i != e) return false;
    // from_chars rounds exactly as strtod does and needs no locale; what it does not take whole
    // (a '+' sign, a result out of its range) goes to strtod_l as before.
    {
        const char* first = c.data() + (!c.empty() && c[0] == '+' ? 1 : 0);
        const char* last = c.data() + c.size();
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last && !std::isinf(v)) {
            value = v;
            return true;
        }
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const double v = strtod_l(c.c_str(), nullptr, cLocale);
    if (std::isinf(v)) return false;  // overflow: the runtime refuses such text
    value = v;
    return true;
}

std::string FloatToStr(double v, char decimalMark) {
    return generalText(v, kSignificant, decimalMark);
}

std::string FloatToStrFixed(double v, int decimals, char decimalMark) {
    return fixedText(v, decimals, decimalMark, 0);
}

namespace {

// One directive: "%" ["-"] [width | "*"] ["." (precision | "*")] type.
struct Directive {
    bool left = false;
    int width = 0;
    int precision = -1;
    char type = 0;
};

// Unsigned view of an integer argument: ported code passes Integers, so a negative value of the
// 32-bit range prints as the 32-bit pattern ($FFFFFFFF for -1), a wider one as 64 bits.
std::uint64_t unsignedPattern(std::int64_t v) {
    if (v < 0 && v >= INT32_MIN) return static_cast<std::uint32_t>(v);
    return static_cast<std::uint64_t>(v);
}

std::string withMinDigits(std::string digits, int precision) {
    if (precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    return digits;
}

// The text of one directive for its argument; false when the argument does not suit it.
bool convert(const Directive& d, const FormatArg& arg, char mark, std::string& out) {
    const auto* i = std::get_if<std::int64_t>(&arg);
    const auto* f = std::get_if<double>(&arg);
    const auto* s = std::get_if<std::string>(&arg);
    switch (d.type) {
        case 'd':
            if (!i) return false;
            out = *i < 0
                      ? "-" + withMinDigits(std::to_string(0 - static_cast<std::uint64_t>(*i)), d.precision)
                      : withMinDigits(std::to_string(*i), d.precision);
            return true;
        case 'u':
            if (!i) return false;
            out = withMinDigits(std::to_string(unsignedPattern(*i)), d.precision);
            return true;
        case 'x':
            if (!i) return false;
            out = IntToHex(unsignedPattern(*i), d.precision);
            return true;
        case 's':
            if (!s) return false;
            out = d.precision >= 0 ? Copy(*s, 1, d.precision) : *s;
            return true;
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'm': {
            if (!i && !f) return false;
            const double v = f ? *f : static_cast<double>(*i);
            const char thousands = mark == '.' ? ',' : ' ';
            if (d.type == 'f')
                out = fixedText(v, d.precision < 0 ? kDefaultFixedDecimals : d.precision, mark, 0);
            if (d.type == 'e') out = exponentText(v, d.precision < 0 ? kSignificant : d.precision, mark);
            if (d.type == 'g') out = generalText(v, d.precision < 0 ? kSignificant : d.precision, mark);
            if (d.type == 'n' || d.type == 'm')
                out = fixedText(v, d.precision < 0 ? kDefaultFixedDecimals : d.precision, mark, thousands);
            return true;
        }
        default:
            return false;
    }
}

// Reads a number or a '*' argument of a directive; false when '*' has no integer argument.
bool readCount(std::string_view fmt, std::size_t& p, const std::vector<FormatArg>& args, std::size_t& next,
               int& value) {
    if (p < fmt.size() && fmt[p] == '*') {
        ++p;
        if (next >= args.size()) return false;
        const auto* v = std::get_if<std::int64_t>(&args[next++]);
        if (!v) return false;
        value = static_cast<int>(std::clamp<std::int64_t>(*v, -kMaxWidth, kMaxWidth));
        return true;
    }
    if (p < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[p]))) {
        std::int64_t n = 0;
        while (p < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[p])))
            n = std::min<std::int64_t>(n * 10 + (fmt[p++] - '0'), kMaxWidth);
        value = static_cast<int>(n);
    }
    return true;
}

}  // namespace

std::string FormatV(std::string_view fmt, const std::vector<FormatArg>& args, char decimalMark) {
    std::string out;
    std::size_t next = 0;
    std::size_t p = 0;
    while (p < fmt.size()) {
        if (fmt[p] != '%') {
            out += fmt[p++];
            continue;
        }
        if (p + 1 < fmt.size() && fmt[p + 1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const std::size_t start = p++;
        Directive d;
        bool ok = true;
        if (p < fmt.size() && fmt[p] == '-') {
            d.left = true;
            ++p;
        }
        ok = readCount(fmt, p, args, next, d.width) && ok;
        if (d.width < 0) {  // a negative '*' width justifies to the left
            d.left = true;
            d.width = -d.width;
        }
        if (p < fmt.size() && fmt[p] == '.') {
            ++p;
            d.precision = 0;
            ok = readCount(fmt, p, args, next, d.precision) && ok;
            if (d.precision < 0) d.precision = -1;
        }
        if (p < fmt.size()) d.type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[p++])));
        std::string text;
        if (ok && d.type != 0 && next < args.size() && convert(d, args[next], decimalMark, text)) {
            const auto len = static_cast<int>(Length(text));
            if (d.width > len) {
                const std::string pad(static_cast<std::size_t>(d.width - len), ' ');
                text = d.left ? text + pad : pad + text;
            }
            out += text;
        } else {
            out += fmt.substr(start, p - start);
        }
        if (d.type != 0) ++next;
    }
    return out;
}

}  // namespace platform
