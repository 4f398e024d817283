// The message catalogue: most texts that the windows show or log (message boxes, log lines,
// labels, dialog filters, format strings), plus the texts of the sensor's status bits and the help
// text of the automatic minimum-amplitude line.
//
// msgtab[language][message][piece]: language 0 Russian, 1 English, 2 Chinese. A message has one to
// three pieces; a caller joins them with its own values between them or shows them on separate
// lines, and some pieces are printf-style formats (%d, %s, %f). Pieces hold UTF-8 text; a line
// break inside a piece is CR LF.
//
// The program shows the Russian column only. It holds messages 0..223; slots 224..300 are empty.
// The English and Chinese columns are carried only for the few rows whose texts exist; every other
// English or Chinese piece is empty, and nothing in the program reads those columns.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

constexpr int kMsgLanguages = 3;
constexpr int kMsgCount = 301;
constexpr int kMsgPieces = 3;
// Messages 0..kMsgFilled-1 are filled in the Russian column.
constexpr int kMsgFilled = 224;
constexpr int kLangRussian = 0;
constexpr int kLangEnglish = 1;
constexpr int kLangChinese = 2;
constexpr int kStatusBitCount = 16;

using MsgTable = std::array<std::array<std::array<std::string, kMsgPieces>, kMsgCount>, kMsgLanguages>;

// The catalogue; filled by initmsgs and not changed afterwards.
extern MsgTable msgtab;
// Texts of the bits of the sensor's status word; 0..14 filled, 15 empty.
extern std::array<std::string, kStatusBitCount> status_bits;
// Help text of the automatic minimum-amplitude line, 21 lines.
extern std::vector<std::string> aprlz_help;

// Fills msgtab, status_bits and aprlz_help. Called once at start before anything reads them; a
// second call refills them to the same content.
void initmsgs();

// The Russian piece of a message: msgtab[0][n][piece]. A message or piece outside the table gives an
// empty text rather than reading past it.
const std::string& msg(int n, int piece = 0);

// Numbers of the messages the program shows from many places.
namespace msgno {
constexpr int kProgramTitle = 3;  // "КАВ КОНФИГУРАТОР "
constexpr int kMinDistance = 7;   // the minimum distance line, three pieces around its values
constexpr int kFactoryCriterion = 10;  // "(0 - применять заводскую настройку критерия", ")"
constexpr int kNotConnected = 13;    // "Датчик не подключен"
constexpr int kLinkError = 14;       // "Ошибка связи"
constexpr int kBlockSaved = 17;      // "БЛОК ПАРАМЕТРОВ СОХРАНЁН"
constexpr int kWriteError = 18;      // "Ошибка записи"
constexpr int kSavingBlock = 21;     // "Сохранение блока параметров"
constexpr int kCommandError = 22;    // "Ошибка при выполнении команды:"
constexpr int kConfigWritten = 52;   // "Конфигурация записана"
constexpr int kBlockNotSaved = 54;   // "Блок параметров не сохранён"
constexpr int kFileWriteError = 93;  // "Ошибка записи файла"
}  // namespace msgno

namespace msgtab_detail {
// One message of a column as written in code: its number and its pieces (nullptr: not filled).
struct MessageRow {
    int n;
    std::array<const char*, kMsgPieces> pieces;
};
// The Russian column, messages 0..223 in order.
std::span<const MessageRow> russianRows();
}  // namespace msgtab_detail
