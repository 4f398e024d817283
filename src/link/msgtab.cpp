/*
 * Fills the message catalogue, the status-bit texts and the help lines from constant tables, and
 * hands out Russian pieces by number. initmsgs replaces the help lines, resets and copies the
 * status-bit texts, then refills each language column through fillColumn. fillColumn clears a
 * column and writes only the pieces its rows give. msg reads only the Russian column.
 */
#include "link/msgtab.h"

#include <cstddef>
#include <iterator>

MsgTable msgtab;
std::array<std::string, kStatusBitCount> status_bits;
std::vector<std::string> aprlz_help;

namespace {

using msgtab_detail::MessageRow;

// The English and Chinese rows that exist; the rest of those columns stays empty.
const MessageRow kEnglish[] = {
    {3, {"KAV CONFIGURATOR "}},
    {5, {"Connection error"}},
    {13, {"Sensor is not connected"}},
    {14, {"Communication error"}},
    {38, {"Stop real-time signal monitoring"}},
    {42, {"Program is in the signal files showing mode"}},
    {47,
     {"Distance value, corresponding to 4 mA, should be less than distance corresponding to 20 mA!",
      "To get a smaller current for a greater distance,",
      "you should change the output type from distance to level."}},
    {104,
     {"THERE ARE NO FILES IN DIRECTORY", "SATISFFYING THE CRITERIA OF SELECTION.",
      "Enter settings and change the criteria."}},
    {129, {"FAIL: result = %d"}},
    {173, {"Attempt # %d"}},
    {181, {"firmware KAV #01.%d.%3d"}},
};

// Only the listed rows get text here, so messages 104, 173 and 181 stay empty in this column
// although the English one has them.
const MessageRow kChinese[] = {
    {3, {"KAV 组态软件"}},
    {5, {"链接错误"}},
    {13, {"未链接传感器"}},
    {14, {"通信出错"}},
    {38, {"实时监测信号停止"}},
    {42, {"信号文件显示模式"}},
    {47,
     {"4 mA对应的料位值应小于20 mA对应的料位值", "为获得更低电流值，需料位增高",
      "应将输出类型从料位变为距离"}},
    {129, {"FAIL: result = %d"}},
};

// Bits 0..14 of the sensor's status word; bit 15 has no text.
const char* const kStatusBits[] = {
    "0   бит - Неустановившийся режим;",
    "1   бит - Неисправность измерителя;",
    "2   бит - Мала амплитуда отражённого сигнала;",
    "3   бит - Отсутствие кратковременной стабильности;",
    "4   бит - Отсутствие долговременной стабильности;",
    "5   бит - Отсутствие общей стабильности;",
    "6   бит - Отклонение от вертикальной оси;",
    "7   бит - Недостаточное напряжение питания;",
    "8   бит - Недостоверное измерение температуры;",
    "9   бит - Недостоверное измерение угла;",
    "10 бит - Температура за пределами допустимого диапазона;",
    "11 бит - Потеря сигнала;",
    "12 бит - STAB2",
    "13 бит - SOBR",
    "14 бит - SOBR_Zahvat",
};
// One text fewer than kStatusBitCount keeps bit 15 empty; adding or dropping a line here stops the
// build.
static_assert(std::size(kStatusBits) == kStatusBitCount - 1);

// The runs of blanks stretch the lines to one width in the help box, as it has always been shown;
// keep them.
const char* const kAprlzHelp[] = {
    "Автоматический        расчёт        линии        минимальной",
    "амплитуды   позволяет  учесть  паразитные сигналы от",
    "патрубка   и    внутренних      конструкций    резервуара",
    "попадающих в луч прибора.",
    "1.  Данную операцию желательно проводить при  малых",
    "уровнях продукта.",
    "2.   Перед  выполнением   операции  расчета  проверьте",
    "правильность    следующих     настроек     на     вкладке",
    "\"установочные настройки\":",
    "-  Высота   установки   датчика  -  расстояние от фланца",
    "датчика до дна резервуара.",
    "-  Максимальное измеряемое расстояние, обычно должно",
    "быть минимум на метр больше высоты установки датчика.",
    "3.    Убедитесь   в   том   что   уровнемер    установлен  в",
    "соответствии     с     требованиями      руководства      по",
    "эксплуатации:",
    "-   Установочный патрубок имеет допустимые размеры.",
    "-   Датчик закреплён соосно с патрубком.",
    "-   При      использовании       изолирующей      прокладки",
    "обязательна      герметизация      пространства      между",
    "антенной и прокладкой.",
};

// Clears a whole column first, so that a second fill leaves no piece of an earlier one behind.
void fillColumn(int language, std::span<const MessageRow> rows) {
    auto& column = msgtab[language];
    for (auto& message : column) message = {};
    for (const MessageRow& row : rows) {
        for (std::size_t p = 0; p < row.pieces.size(); ++p) {
            // A null piece leaves its slot empty, so row 3's pieces 1 and 2 stay empty. row.n
            // indexes the column directly, so every row number must lie in 0..kMsgCount-1.
            if (row.pieces[p] != nullptr) column[row.n][p] = row.pieces[p];
        }
    }
}

}  // namespace

void initmsgs() {
    // assign replaces the contents, so a second call still leaves 21 lines rather than 42.
    aprlz_help.assign(std::begin(kAprlzHelp), std::end(kAprlzHelp));

    // Resetting first leaves slot 15 empty on every call, since the loop fills only 0..14.
    status_bits = {};
    for (std::size_t i = 0; i < std::size(kStatusBits); ++i) status_bits[i] = kStatusBits[i];

    // Russian first, then the two sparse columns; the order does not matter because each column is
    // cleared and filled on its own.
    fillColumn(kLangRussian, msgtab_detail::russianRows());
    fillColumn(kLangEnglish, kEnglish);
    fillColumn(kLangChinese, kChinese);
}

const std::string& msg(int n, int piece) {
    // A static empty string lets an out-of-range call return a reference that stays valid after
    // msg returns.
    static const std::string empty;
    // For example, msg(301) or msg(3, 3) gives the empty text instead of indexing past the arrays.
    if (n < 0 || n >= kMsgCount || piece < 0 || piece >= kMsgPieces) return empty;
    return msgtab[kLangRussian][n][piece];
}
