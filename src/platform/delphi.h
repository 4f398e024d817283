// Number and text rules of the program's original runtime, so that results match the
// installations: rounding, integer division, 16-bit wrap, number text, Format, 1-based string
// positions and colour values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Round: to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
std::int64_t Round(double x);
// Trunc: toward zero.
std::int64_t Trunc(double x);
// div and mod truncate toward zero (as C++ does); named so ported code reads as the original.
constexpr std::int64_t Div(std::int64_t a, std::int64_t b) { return a / b; }
constexpr std::int64_t Mod(std::int64_t a, std::int64_t b) { return a % b; }
// A Word wraps at 16 bits, a Byte at 8.
constexpr std::uint16_t Word(std::int64_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint8_t Byte(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Integer text: IntToStr, IntToHex (upper case, at least `digits` digits).
std::string IntToStr(std::int64_t v);
std::string IntToHex(std::uint64_t v, int digits);
// StrToInt rules: optional blanks are not allowed; optional sign; decimal, or hexadecimal after
// '$' or "0x"/"0X". False on anything else or on overflow of the 32-bit range.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t def);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// Float text with a given decimal mark ('.' or ','): accepts an optional sign, digits with one
// decimal mark, an optional exponent; leading and trailing blanks are allowed. False otherwise.
bool TryStrToFloat(std::string_view text, double& value, char decimalMark);
// FloatToStr: shortest text with up to 15 significant digits, the given decimal mark, no
// exponent for magnitudes from 1e-5 to below 1e15 (as the original runtime prints).
std::string FloatToStr(double v, char decimalMark = '.');
// FloatToStrF with ffFixed: `decimals` digits after the mark, halves away from zero as the
// runtime's formatting does.
std::string FloatToStrFixed(double v, int decimals, char decimalMark = '.');

// Format with the original runtime's directives: %d %u %x %X %s %f %e %g %n %m with optional
// '-', width, '.precision' and '*'; "%%" is a percent sign. %d with precision pads with zeros;
// %x takes integers; %s takes text; %f/%e/%g/%n take numbers (an integer argument is accepted
// for them). The decimal mark of %f is '.' unless given. An argument of the wrong kind or a
// missing argument yields the text of the directive unchanged rather than undefined behaviour.
using FormatArg = std::variant<std::int64_t, double, std::string>;
std::string FormatV(std::string_view fmt, const std::vector<FormatArg>& args, char decimalMark = '.');

namespace detail {
inline FormatArg toFormatArg(const std::string& s) { return s; }
inline FormatArg toFormatArg(std::string_view s) { return std::string(s); }
inline FormatArg toFormatArg(const char* s) { return std::string(s); }
inline FormatArg toFormatArg(double d) { return d; }
inline FormatArg toFormatArg(float d) { return static_cast<double>(d); }
template <typename T>
FormatArg toFormatArg(T v) requires std::is_integral_v<T> { return static_cast<std::int64_t>(v); }
}  // namespace detail

template <typename... Args>
std::string Format(std::string_view fmt, const Args&... args) {
    return FormatV(fmt, std::vector<FormatArg>{detail::toFormatArg(args)...});
}

// 1-based string routines over characters (code points) of UTF-8 text, as the original counts
// characters of its strings. Out-of-range positions behave as the original: Copy clips, Pos
// gives 0 when not found, Delete and Insert clip to the string.
std::size_t Length(std::string_view s);
std::string Copy(std::string_view s, std::int64_t index, std::int64_t count);
std::int64_t Pos(std::string_view sub, std::string_view s);
void Delete(std::string& s, std::int64_t index, std::int64_t count);
void Insert(std::string_view sub, std::string& s, std::int64_t index);
std::string Trim(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII and Cyrillic letters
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
                        clBlack = 0x000000, clBtnFace = 0xF0F0F0, clSilver = 0xC0C0C0,
                        clGray = 0x808080, clMaroon = 0x000080, clNavy = 0x800000;
}

}  // namespace platform
