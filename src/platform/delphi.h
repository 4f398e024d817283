// Number and text rules of the program's original runtime, so that results match the
// installations: rounding, integer division, 16-bit wrap, number text, Format, 1-based string
// positions and colour values.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

// Round: to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// A value beyond the Int64 range gives the nearest end of the range, NaN gives 0 (the runtime
// would raise an error that ported code never handles).
std::int64_t Round(double x);
// Trunc: toward zero; out-of-range values as for Round.
std::int64_t Trunc(double x);
// div and mod truncate toward zero (as C++ does); named so ported code reads as the original.
// A zero divisor raises std::domain_error, as the runtime raises its division error, instead of
// stopping the process; the one overflowing quotient (minimum / -1) raises std::overflow_error.
constexpr std::int64_t Div(std::int64_t a, std::int64_t b) {
    if (b == 0) throw std::domain_error("Division by zero");
    if (b == -1 && a == std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("Integer overflow");
    return a / b;
}
constexpr std::int64_t Mod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw std::domain_error("Division by zero");
    return b == -1 ? 0 : a % b;
}
// A Word wraps at 16 bits, a Byte at 8.
constexpr std::uint16_t Word(std::int64_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint8_t Byte(std::int64_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Integer text: IntToStr, IntToHex (upper case, at least `digits` digits).
std::string IntToStr(std::int64_t v);
std::string IntToHex(std::uint64_t v, int digits);
// StrToInt rules: leading blanks are skipped, trailing ones are not allowed; optional sign;
// decimal, or hexadecimal after '$' or "0x"/"0X". Decimal text must fit the signed range;
// hexadecimal text may fill all bits and gives the two's complement value ("$FFFFFFFF" is -1 for
// the 32-bit form). False on anything else or on overflow.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// Float text with a given decimal mark ('.' or ','): accepts an optional sign, digits with at
// most one decimal mark (".5" and "5." included), an optional exponent with digits; leading and
// trailing blanks are allowed. False otherwise, also for the other mark and for a value beyond
// the double range.
bool TryStrToFloat(std::string_view text, double& value, char decimalMark);
// FloatToStr: shortest text with up to 15 significant digits, the given decimal mark, no
// exponent for magnitudes from 1e-4 to below 1e15 (as the original runtime prints: 0.0001, but
// 1E-5, 1.5E20). NaN and infinities print as "NAN", "INF", "-INF".
std::string FloatToStr(double v, char decimalMark = '.');
// FloatToStrF with ffFixed: `decimals` (0..18) digits after the mark. The value is taken to its
// 15 significant digits first and then to the decimals with halves away from zero, as the
// runtime's formatting does (0.125 -> "0.13", 2.675 -> "2.68"). A result of zero has no sign.
std::string FloatToStrFixed(double v, int decimals, char decimalMark = '.');

// Format with the original runtime's directives: %d %u %x %X %s %f %e %g %n %m with optional
// '-', width, '.precision' and '*'; "%%" is a percent sign. Widths and precisions count
// characters. %d, %u and %x take integers and pad to the precision with zeros; %x prints upper
// case; %u and %x print a negative value of the 32-bit range as its 32-bit pattern (ported code
// passes Integers). %s takes text, cut to the precision. %f (default 2 decimals) and %n/%m
// (the same with thousands grouped by ',' or, with the ',' mark, by a blank) round as
// FloatToStrFixed; %e prints "d.ddd…E+ddd" with the precision as the digit count (default 15);
// %g prints as FloatToStr with the precision as significant digits. Floating directives accept
// an integer argument. A negative '*' width justifies left. The decimal mark is '.' unless
// given. An argument of the wrong kind or a missing argument yields the text of the directive
// unchanged rather than undefined behaviour; each directive uses up its argument either way.
using FormatArg = std::variant<std::int64_t, double, std::string>;
std::string FormatV(std::string_view fmt, const std::vector<FormatArg>& args, char decimalMark = '.');

namespace detail {
inline FormatArg toFormatArg(const std::string& s) {
    return s;
}
inline FormatArg toFormatArg(std::string_view s) {
    return std::string(s);
}
inline FormatArg toFormatArg(const char* s) {
    return std::string(s);
}
inline FormatArg toFormatArg(double d) {
    return d;
}
inline FormatArg toFormatArg(float d) {
    return static_cast<double>(d);
}
template <typename T>
FormatArg toFormatArg(T v) requires std::is_integral_v<T> {
    return static_cast<std::int64_t>(v);
}
}  // namespace detail

template <typename... Args>
std::string Format(std::string_view fmt, const Args&... args) {
    return FormatV(fmt, std::vector<FormatArg>{detail::toFormatArg(args)...});
}

// 1-based string routines over characters (code points) of UTF-8 text, as the original counts
// characters of its strings. Out-of-range positions behave as the original: Copy starts at the
// first character for an index below 1 (the count is not reduced) and gives "" past the end or
// for a count below 1; Pos gives 0 when not found or for an empty `sub`; Delete does nothing for
// an index below 1 or past the end or a count below 1, and cuts the count at the end; Insert
// puts `sub` first for an index below 1 and appends it for an index past the end. Malformed
// UTF-8 never reads past the text: a stray continuation byte counts with the character before.
std::size_t Length(std::string_view s);
std::string Copy(std::string_view s, std::int64_t index, std::int64_t count);
std::int64_t Pos(std::string_view sub, std::string_view s);
void Delete(std::string& s, std::int64_t index, std::int64_t count);
void Insert(std::string_view sub, std::string& s, std::int64_t index);
std::string Trim(std::string_view s);  // blanks and control characters at both ends
// ASCII and Cyrillic letters (U+0400..U+045F, Ё/ё included); other characters are unchanged.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // equal ignoring case

// Colour values are 0x00BBGGRR.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb vclColor(std::uint32_t c) {
    return Rgb{static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
               static_cast<std::uint8_t>((c >> 16) & 0xFF)};
}
namespace colors {
constexpr std::uint32_t clRed = 0x0000FF, clLime = 0x00FF00, clBlue = 0xFF0000, clYellow = 0x00FFFF,
                        clAqua = 0xFFFF00, clFuchsia = 0xFF00FF, clGreen = 0x008000, clWhite = 0xFFFFFF,
                        clBlack = 0x000000, clBtnFace = 0xF0F0F0, clSilver = 0xC0C0C0, clGray = 0x808080,
                        clMaroon = 0x000080, clNavy = 0x800000;
}

}  // namespace platform
