/*
 * Checks the message catalogue that initmsgs fills: msgtab, indexed by language, message number
 * and piece; the msg accessor over it; status_bits; and aprlz_help. The fixture fills the
 * catalogue once for its suite, and its tests only read it. Texts are compared byte for byte, so
 * blanks, CR LF breaks and misspellings count. Other tests join pieces around a caller's values or
 * use a piece as a printf format. MsgTabRefill changes entries and fills again, to show that a
 * second fill puts back the same catalogue.
 */
#include "link/msgtab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// SetUpTestSuite runs before the suite's first test, so every TEST_F here reads a filled table.
// MsgTabRefill does not use this fixture and calls initmsgs itself.
class MsgTab : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initmsgs(); }
};

// One expected piece: message number, piece index and its exact text.
struct PieceCase {
    int n;
    int piece;
    const char* text;
};

// Texts as the program shows them: inner quotes, CR LF breaks, leading and trailing blanks and the
// program's own misspellings are part of them.
const PieceCase kRussianPieces[] = {
    {0, 0, "Неверное имя файла: "},
    {3, 0, "КАВ КОНФИГУРАТОР "},
    {4, 0, "Недопустимый номер датчика \"0\""},
    {7, 0, "Минимальное измеряемое расстояние: "},
    {7, 1, " мм. "},
    {7, 2, " спектральных коэффициентов"},
    {10, 1, ")"},
    {20, 0, "КОМАНДА: "},
    {44, 0, " из "},
    {45, 0, "Запись "},
    {47, 0, "Значение расстояния для 4мА должно быть меньше чем для 20мА!"},
    {47, 1, "Чтобы получить меньший ток при большем расстоянии,"},
    {47, 2, "измените выводимые данные с расстояния на уровень."},
    {51, 0, "Запись конфигурации "},
    {86, 0, "Значение должно лежать в диапазоне от "},
    {86, 1, " до "},
    {104, 0, "В КАТАЛОГЕ НЕТ НИ ОДНОЙ ФОТОГРАФИИ "},
    {104, 1, "УДОВЛЕТВОРЯЮЩЕЙ УСТАНОВЛЕННЫМ КРИТЕРИЯМ ОТБОРА."},
    {104, 2, "Войдите в настройки и изментие критерии."},
    {109, 0, "Переключатель \"Резервная программа\" включен"},
    {110, 0, "Вы выбрали \"Auto\""},
    {125, 0,
     "В поле \"Полезный сигнал\" введите номер спектрального коэффициента до которого производится "
     "уточнение линии минимальной амплитуды."},
    {125, 2, "Минимальный номер коэффициента 5"},
    {127, 0,
     "Для автоматического расчёта линии минимальной амплитуды,\r\nрасстояние от антенны до продукта должно "
     "быть больше 1500мм."},
    {127, 1,
     "Для автоматического расчёта линии минимальной амплитуды\r\nуровень продукта в резервуаре не должен "
     "превышать %d мм."},
    {132, 0, "Возврат линии минимальной амплитуды к заводсим настройкам..."},
    {155, 0, "Эта модель уровнемера не рассчитанаъ на такое применение"},
    {156, 0, "Высота установки превышает возможный диапазон измерния и была уменьшена"},
    {174, 0, "Пароль неверный, попытки подключения исчерпаны.\r\nПерезагрузите датчик или подождите 5 минут"},
    {178, 0, "Переместите или удалите старые zip архивы в папке \"%s\""},
    {196, 0,
     "Линия минимальной амплитуды и/или линия учёта помех была изменена.\r\nЧтобы записать изменения в "
     "датчик нажмите кнопку \"Записать в датчик\".\r\nИли нажмите \"Перечитать\" чтобы отменить эти "
     "изменения."},
    {202, 0,
     "Внимание: Не удалось установить параметры порта.\r\nЕсли нет связи, проверьте настройки UART\r\n"},
    {219, 0, "Угол X (β в QTV)"},
    {223, 0, "Расстояние см."},
};

// Each case is read twice, straight from the Russian column and through msg(n, piece). For these
// cases, msg with no language gives the Russian text.
TEST_F(MsgTab, RussianPiecesReadAsTheProgramShowsThem) {
    for (const auto& c : kRussianPieces) {
        EXPECT_EQ(msgtab[kLangRussian][c.n][c.piece], c.text) << "message " << c.n << " piece " << c.piece;
        EXPECT_EQ(msg(c.n, c.piece), c.text) << "message " << c.n << " piece " << c.piece;
    }
}

// How many leading pieces of a message hold text.
struct PieceCountCase {
    int n;
    int pieces;
};

// A piece past the last one of a message is empty, so a caller joining pieces adds nothing extra.
const PieceCountCase kPieceCounts[] = {
    {0, 1},  {2, 2},   {7, 3},   {10, 2},  {36, 2},  {47, 3},  {67, 2},
    {85, 3}, {104, 3}, {125, 3}, {127, 2}, {164, 2}, {173, 1}, {223, 1},
};

// Every piece index below kMsgPieces is checked. A piece is empty exactly when its index is at
// least the count. Message 7 has 3 pieces, so pieces 0 to 2 hold text and any piece from 3 on is
// empty.
TEST_F(MsgTab, MessagesHaveTheirNumberOfPiecesAndNoMore) {
    for (const auto& c : kPieceCounts) {
        for (int p = 0; p < kMsgPieces; ++p) {
            EXPECT_EQ(msg(c.n, p).empty(), p >= c.pieces) << "message " << c.n << " piece " << p;
        }
    }
}

// Piece 0 is counted over every slot. The count of 224, together with the loop over 0 to 223
// finding msg(n) filled, means the filled messages are exactly 0 to 223.
TEST_F(MsgTab, EveryRussianMessageUpTo223IsFilled) {
    int filled = 0;
    for (int n = 0; n < kMsgCount; ++n) {
        if (!msgtab[kLangRussian][n][0].empty()) ++filled;
    }
    EXPECT_EQ(filled, 224);
    for (int n = 0; n <= 223; ++n) EXPECT_FALSE(msg(n).empty()) << "message " << n;
}

// The loop runs to 300, so slot 300 must exist in every language and piece.
TEST_F(MsgTab, SlotsFrom224AreEmptyInEveryLanguage) {
    for (int lang = 0; lang < kMsgLanguages; ++lang) {
        for (int n = 224; n <= 300; ++n) {
            for (int p = 0; p < kMsgPieces; ++p) {
                EXPECT_TRUE(msgtab[lang][n][p].empty()) << "language " << lang << " message " << n;
            }
        }
    }
}

// A backslash anywhere would mean an escape such as \n was stored as two characters. An LF must
// come right after a CR, and a CR right before an LF, so no bare break slips through.
TEST_F(MsgTab, LineBreaksAreCrLfAndNoEscapeIsLeftAsText) {
    for (int lang = 0; lang < kMsgLanguages; ++lang) {
        for (int n = 0; n < kMsgCount; ++n) {
            for (int p = 0; p < kMsgPieces; ++p) {
                const std::string& s = msgtab[lang][n][p];
                EXPECT_EQ(s.find('\\'), std::string::npos) << "language " << lang << " message " << n;
                for (std::size_t i = 0; i < s.size(); ++i) {
                    if (s[i] == '\n') {
                        EXPECT_TRUE(i > 0 && s[i - 1] == '\r') << "message " << n;
                    }
                    if (s[i] == '\r') {
                        EXPECT_TRUE(i + 1 < s.size() && s[i + 1] == '\n') << "message " << n;
                    }
                }
            }
        }
    }
}

// Message 2's two pieces wrap a file name, and message 86's wrap the low and high bounds of a
// range.
TEST_F(MsgTab, PiecesJoinWithTheCallersValues) {
    EXPECT_EQ(msg(2, 0) + "ZAP12.FOT" + msg(2, 1), "Файл ZAP12.FOT не существует.");
    EXPECT_EQ(msg(86, 0) + "1" + msg(86, 1) + "65535", "Значение должно лежать в диапазоне от 1 до 65535");
}

// A piece used as a printf format, with the two numbers passed to it.
struct FormatCase {
    int n;
    int piece;
    int a;
    int b;
    const char* expected;
};

const FormatCase kFormats[] = {
    {173, 0, 2, 0, "Попытка № 2"},
    {129, 0, -5, 0, "Ошибка: результат = -5"},
    {181, 0, 3, 5, "ПО KAV №01.3.  5"},
    {159, 0, 20000, 15000, "Высота установки 20000 превышает максимальное измеряемое расстояние 15000."},
    {127, 1, 900, 0,
     "Для автоматического расчёта линии минимальной амплитуды\r\nуровень продукта в резервуаре не должен "
     "превышать 900 мм."},
};

// Both numbers are always passed; a format that takes one ignores the second. In message 181 the
// second field pads 5 to three characters, giving "  5".
TEST_F(MsgTab, FormatPiecesTakeTheirNumbers) {
    for (const auto& c : kFormats) {
        char buf[512];
        std::snprintf(buf, sizeof buf, msg(c.n, c.piece).c_str(), c.a, c.b);
        EXPECT_EQ(std::string(buf), c.expected) << "message " << c.n;
    }
}

// One row's English and Chinese texts, where an empty string means the row has no text in that
// language.
struct OtherColumnCase {
    int n;
    int piece;
    const char* english;
    const char* chinese;
};

// Only the English and Chinese texts that exist are carried; everything else there is empty.
const OtherColumnCase kOtherColumns[] = {
    {3, 0, "KAV CONFIGURATOR ", "KAV 组态软件"},
    {14, 0, "Communication error", "通信出错"},
    {47, 1, "To get a smaller current for a greater distance,", "为获得更低电流值，需料位增高"},
    {104, 0, "THERE ARE NO FILES IN DIRECTORY", ""},
    {104, 1, "SATISFFYING THE CRITERIA OF SELECTION.", ""},
    {104, 2, "Enter settings and change the criteria.", ""},
    {129, 0, "FAIL: result = %d", "FAIL: result = %d"},
    {173, 0, "Attempt # %d", ""},
    {181, 0, "firmware KAV #01.%d.%3d", ""},
    {0, 0, "", ""},
    {21, 0, "", ""},
    {127, 0, "", ""},
    {223, 0, "", ""},
};

// The rows with empty expectations check that texts missing in a language stay empty, not filled
// from Russian.
TEST_F(MsgTab, EnglishAndChineseHoldOnlyTheirKnownRows) {
    for (const auto& c : kOtherColumns) {
        EXPECT_EQ(msgtab[kLangEnglish][c.n][c.piece], c.english) << "message " << c.n << " piece " << c.piece;
        EXPECT_EQ(msgtab[kLangChinese][c.n][c.piece], c.chinese) << "message " << c.n << " piece " << c.piece;
    }
}

// Each out-of-range index gives empty text: a negative message, message 301, a negative piece, or
// a piece past the last.
TEST_F(MsgTab, IndexOutsideTheTableGivesEmptyText) {
    EXPECT_EQ(msg(-1), "");
    EXPECT_EQ(msg(301), "");
    EXPECT_EQ(msg(0, -1), "");
    EXPECT_EQ(msg(0, 3), "");
    EXPECT_EQ(msg(300, 2), "");
}

// Bit 15 is checked for empty text, so it has no description.
TEST_F(MsgTab, StatusBitsHaveTextsFor0To14Only) {
    EXPECT_EQ(status_bits[0], "0   бит - Неустановившийся режим;");
    EXPECT_EQ(status_bits[2], "2   бит - Мала амплитуда отражённого сигнала;");
    EXPECT_EQ(status_bits[10], "10 бит - Температура за пределами допустимого диапазона;");
    EXPECT_EQ(status_bits[11], "11 бит - Потеря сигнала;");
    EXPECT_EQ(status_bits[14], "14 бит - SOBR_Zahvat");
    // Each text names its own bit: a shifted or missing entry would put the wrong number first.
    for (int bit = 0; bit <= 14; ++bit) {
        // Bits 0 to 9 take three blanks before "бит" and bits 10 to 14 take one. rfind(prefix, 0)
        // == 0 tests that the text starts with the prefix.
        const std::string prefix = std::to_string(bit) + (bit < 10 ? "   бит - " : " бит - ");
        EXPECT_EQ(status_bits[bit].rfind(prefix, 0), 0u) << "bit " << bit << ": " << status_bits[bit];
    }
    EXPECT_EQ(status_bits[15], "");
}

// The runs of blanks inside the help lines are part of the text and are compared as they stand.
TEST_F(MsgTab, AprlzHelpHas21LinesWithTheirBlanks) {
    ASSERT_EQ(aprlz_help.size(), 21u);
    EXPECT_EQ(aprlz_help[0], "Автоматический        расчёт        линии        минимальной");
    EXPECT_EQ(aprlz_help[2], "патрубка   и    внутренних      конструкций    резервуара");
    EXPECT_EQ(aprlz_help[8], "\"установочные настройки\":");
    EXPECT_EQ(aprlz_help[13], "3.    Убедитесь   в   том   что   уровнемер    установлен  в");
    EXPECT_EQ(aprlz_help[20], "антенной и прокладкой.");
}

// A filled entry, an empty slot and status_bits[15] are changed between two fills. The second fill
// puts all three back. aprlz_help stays at 21 lines, so it is not appended to on a second fill.
TEST(MsgTabRefill, SecondFillRestoresTheSameCatalogue) {
    initmsgs();
    msgtab[kLangRussian][2][1] = "changed";
    msgtab[kLangEnglish][250][0] = "stray";
    status_bits[15] = "stray";
    initmsgs();
    EXPECT_EQ(msg(2, 1), " не существует.");
    EXPECT_EQ(msgtab[kLangEnglish][250][0], "");
    EXPECT_EQ(status_bits[15], "");
    EXPECT_EQ(aprlz_help.size(), 21u);
}

}  // namespace
