// The device settings that act on the sensor at once (addresses, Bluetooth PIN, clock, SD card,
// application) and the fields checked while typed, through the real window against the simulated
// sensor.
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <filesystem>

#include "common/config_fixture.h"
#include "common/memo_reader.h"
#include "mainwindow/busy_gate.h"
#include "platform/timescale.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace configtest {
namespace {

// The message for any Modbus address text outside 1..253, including text that is no number.
const std::string kRangeAddress = "Значение должно лежать в диапазоне от 1 до 253";
// The separator line the program logs before clock and SD operations. Tests locate the lines that
// follow it.
const std::string kDashes(80, '-');

// Tests use connectAt before any helper, since the helpers read through the sensor pointer it
// stores.
class DeviceSettings : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    DeviceSettings() { scaleTimes(0.1); }

    sensorsim::Sensor& connectAt(int version, int model = 1, sensorsim::ParamSettings params = {},
                                 int factoryNumber = 0) {
        sensorsim::SensorConfig c = sensorConfig(version, model);
        // The given ParamSettings replace the defaults entirely, so each test sets only what it
        // needs.
        c.params = params;
        // The card starts at the scale of the program's polls of it.
        c.params.sdInitMs = platform::scaledMs(c.params.sdInitMs);
        c.factoryNumber = factoryNumber;
        // Dialogs from connecting are cleared, so each test sees only its own.
        sensor = &connectTo(c);
        dialogs.clear();
        return *sensor;
    }
    std::uint16_t reg(int number) const { return sensor->reg(static_cast<std::uint16_t>(number)); }
    // The sensor's command log is searched for the code, so a command counts as sent if it appears
    // anywhere in the log.
    bool commandSent(std::uint16_t code) const {
        const auto c = sensor->commands();
        return std::find(c.begin(), c.end(), code) != c.end();
    }
    std::vector<std::string> memoLines() const { return ::memoLines(*form->Memo1); }
    // The line that follows `line` in `lines`, or "" when there is none.
    static std::string after(const std::vector<std::string>& lines, const std::string& line) {
        auto it = std::find(lines.begin(), lines.end(), line);
        // "" is also returned when `line` is the last line, so a missing follower and a missing
        // line look alike.
        return it == lines.end() || it + 1 == lines.end() ? std::string() : *(it + 1);
    }
};

// Typing 0 makes the program take the address from the factory number in znum: 400 gives 200 and
// 437 gives 37. A non-zero address is used as typed.
TEST_F(DeviceSettings, NewModbusAddressIsTakenAndFoundAgain) {
    connectAt(350, 1, {}, 1234);
    struct Case {
        std::uint16_t factoryNumber;
        const char* typed;
        int address;
        std::string message;
    };
    const Case cases[] = {
        {1234, "37", 37, "Датчику назначен модбас адрес 37"},
        {400, "0", 200, "Датчику назначен модбас адрес 200\r\nв соответствии с заводским номером"},
        {437, "0", 37, "Датчику назначен модбас адрес 37\r\nв соответствии с заводским номером"},
    };
    for (const Case& c : cases) {
        // The factory number is set before each click, because the address for 0 is derived from
        // it.
        sensor->setReg(static_cast<std::uint16_t>(regmap::znum), c.factoryNumber);
        dialogs.clear();
        retype(form->edsnd, c.typed);
        form->btsetnd->click();
        EXPECT_EQ(sensor->address(), c.address) << c.typed;
        // The link follows the sensor to its new address. t_connect, nd0 and MaskEdit1 all change,
        // and the flash test reports 0.
        EXPECT_EQ(dev_link->t_connect, 2) << c.typed;
        EXPECT_EQ(dev_link->nd0, c.address) << c.typed;
        EXPECT_EQ(form->MaskEdit1->text().toStdString(), std::to_string(c.address));
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(form->TestFL(), 0);
    }
}

TEST_F(DeviceSettings, ModbusAddressOutsideItsRangeIsNeverSent) {
    connectAt(350);
    type(form->edsnd, "2549a");
    EXPECT_EQ(form->edsnd->text(), "25") << "254 takes back the next key, letters are dropped";
    struct Case {
        const char* text;
        std::string message;
    };
    // The key filter lets 254..999 through; a pasted text would ask for the factory number.
    const Case cases[] = {{"254", kRangeAddress}, {"999", kRangeAddress}, {"x", kRangeAddress}};
    // The texts are set directly, bypassing the key filter. Each one is refused with the range
    // message.
    for (const Case& c : cases) {
        dialogs.clear();
        form->edsnd->setText(QString::fromUtf8(c.text));
        form->btsetnd->click();
        EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message}) << c.text;
    }
    // No address command was sent, the sensor never restarted, and the link kept its original
    // address.
    EXPECT_FALSE(commandSent(0x5E));
    EXPECT_EQ(sensor->restarts(), 0);
    EXPECT_EQ(dev_link->nd0, kAddress);
}

// Firmware version 310 predates all of these commands. Each handler must refuse on its own, with
// either a dialog or a log line.
TEST_F(DeviceSettings, OldFirmwareRefusesEachCommandWithItsMessage) {
    connectAt(310);
    form->edsnd->setText("20");
    form->edhadr->setText("5");
    form->edbtpas->setText("1234");
    // The command count is taken here, so the check after the loop proves that no refused handler
    // reached the sensor.
    const std::size_t commands = sensor->commands().size();
    struct Case {
        QPushButton* button;
        std::string message;  // shown, or logged when it starts with "log:"
    };
    const Case cases[] = {
        {form->btsetnd, "Датчик не поддерживает программное изменение адреса, используйте DIP-переключатель"},
        {form->btSetHartAdr, "Установка HART адреса доступна начиная с 311-й версии прошивки"},
        {form->btSetbtpas, "Пароль для Bluetooth подключения доступен начиная с 318-й версии прошивки"},
        {form->btSetRTC, "log:В этом датчике нет часов"},
        {form->BTgETrtc, "log:В этом датчике нет часов"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        const std::size_t from = logSize();
        // The buttons may be disabled for this firmware; the handlers refuse on their own.
        c.button->setEnabled(true);
        c.button->click();
        // rfind with position 0 tests for the prefix, and substr(4) strips "log:" to get the
        // logged text.
        if (c.message.rfind("log:", 0) == 0) {
            EXPECT_EQ(logFrom(from), std::vector<std::string>{c.message.substr(4)});
            EXPECT_TRUE(dialogs.texts().empty());
        } else {
            EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
        }
    }
    EXPECT_EQ(sensor->commands().size(), commands);
}

// While the busy word for the configuration read is held, every device command handler must return
// without sending a frame or showing a dialog.
TEST_F(DeviceSettings, EveryCommandWaitsForTheBusyGate) {
    connectAt(350, 7);
    readPage(2);
    form->edsnd->setText("20");
    form->edhadr->setText("5");
    form->edbtpas->setText("1234");
    form->cbreg->setCurrentIndex(0);
    const std::uint64_t frames = sensor->framesTaken();
    {
        // The busy word is held only inside this block. The frame count is compared after the
        // block ends.
        const BusyWord other(busy.fl_readconf);
        for (QPushButton* b :
             {form->btsetnd, form->btSetHartAdr, form->btSetbtpas, form->btSetRTC, form->BTgETrtc}) {
            b->setEnabled(true);
            b->click();
        }
        form->swsd->click();
        EXPECT_FALSE(form->swsd->isChecked()) << "the switch goes back to what the sensor does";
        form->cbreg->setCurrentIndex(2);
        // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted by hand,
        // as a user's choice would do.
        emit form->cbreg->activated(2);
        // The combo index is zero-based and cf_reg one-based. So a refused choice returns to
        // cf_reg - 1.
        EXPECT_EQ(form->cbreg->currentIndex(), cf_reg - 1);
    }
    EXPECT_EQ(sensor->framesTaken(), frames);
    EXPECT_TRUE(dialogs.texts().empty());
}

// The register btpas_new receives the PIN plus one, so 0 can mean that nothing was written. For
// example, "0" writes 1 and "4321" writes 4322.
TEST_F(DeviceSettings, PinIsSetKeptForConnectingAndSaved) {
    connectAt(350);
    struct Case {
        const char* typed;
        std::uint16_t written;  // to btpas_new; 0: nothing written
        bool emptied;
    };
    const Case cases[] = {
        {"0", 1, false},
        {"4321", 4322, false},
        {"12a", 0, true},  // not a number
        {"10000", 0, true},
    };
    for (const Case& c : cases) {
        // The register is reset to 0 before each case, so a 0 afterwards means this case wrote
        // nothing.
        sensor->setReg(static_cast<std::uint16_t>(regmap::btpas_new), 0);
        form->edbtpas->setText(QString::fromUtf8(c.typed));
        const std::size_t from = logSize();
        form->btSetbtpas->click();
        EXPECT_EQ(reg(regmap::btpas_new), c.written) << c.typed;
        EXPECT_EQ(form->edbtpas->text().isEmpty(), c.emptied) << c.typed;
        if (c.written == 0) continue;
        // A written PIN is logged, saved to btpas.txt and kept in dev_link->password and btpas.
        const std::string pin = std::to_string(c.written - 1);
        const std::string file = (configs() / "btpas.txt").string();
        EXPECT_EQ(logFrom(from), (std::vector<std::string>{"Пароль установлен", "SAVE > " + file}))
            << c.typed;
        EXPECT_EQ(readConfig("btpas.txt"), std::vector<std::string>{pin});
        EXPECT_EQ(dev_link->password, c.written - 1);
        EXPECT_EQ(btpas, c.written - 1);
    }
    EXPECT_TRUE(dialogs.texts().empty());

    // A file from a Windows installation keeps its spelling: it is the one written, no second
    // file beside it.
    std::filesystem::rename(configs() / "btpas.txt", configs() / "BtPas.TXT");
    form->edbtpas->setText("55");
    const std::size_t from = logSize();
    form->btSetbtpas->click();
    EXPECT_EQ(logFrom(from), (std::vector<std::string>{"Пароль установлен",
                                                       "SAVE > " + (configs() / "BtPas.TXT").string()}));
    EXPECT_FALSE(std::filesystem::exists(configs() / "btpas.txt"));
}

TEST_F(DeviceSettings, PinNotTakenIsReportedAndAFileNotWrittenIsShown) {
    sensorsim::ParamSettings locked;
    // A locked PIN of 77 makes the sensor refuse the new one.
    locked.pin = 77;
    locked.pinLocked = true;
    connectAt(350, 1, locked);
    form->edbtpas->setText("4321");
    std::size_t from = logSize();
    form->btSetbtpas->click();
    // A refused PIN is only logged. No file is written and btpas stays 0.
    EXPECT_EQ(logFrom(from), std::vector<std::string>{"Не удалось установить пароль"});
    EXPECT_EQ(reg(regmap::btpas_new), 1) << "the failure writes 1";
    EXPECT_FALSE(std::filesystem::exists(configs() / "btpas.txt"));
    EXPECT_EQ(btpas, 0);

    // A sensor that takes the PIN, and a file that cannot be written: a folder stands in its way.
    sensor->setReg(static_cast<std::uint16_t>(regmap::btpas_read), 4321 ^ 0x3C);
    // A folder with the file's name makes the save fail. That failure shows a dialog with the
    // path, while the PIN is still logged as set and kept in dev_link.
    std::filesystem::create_directory(configs() / "btpas.txt");
    from = logSize();
    form->btSetbtpas->click();
    const std::string file = (configs() / "btpas.txt").string();
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Ошибка записи файла " + file});
    EXPECT_EQ(logFrom(from), std::vector<std::string>{"Пароль установлен"});
    EXPECT_EQ(dev_link->password, 4321);
}

TEST_F(DeviceSettings, HartAddressIsCheckedByReadingItBack) {
    connectAt(350);
    struct Case {
        const char* typed;
        int hartAddress;  // in the sensor afterwards
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"5", 5, {"Датчику назначен HART адрес 5"}},
        {"64", 5, {}},  // beyond 63: emptied, nothing sent
        {"0", 0, {"Датчику назначен HART адрес 0"}},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        // MaskEdit1 is cleared first, so a success can be seen by its being filled again.
        form->MaskEdit1->clear();
        form->edhadr->setText(QString::fromUtf8(c.typed));
        form->btSetHartAdr->click();
        EXPECT_EQ(reg(regmap::hart_adr), c.hartAddress) << c.typed;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.typed;
        // Success keeps the typed address in the field, while a refusal empties it and sends
        // nothing.
        EXPECT_EQ(form->edhadr->text().isEmpty(), c.messages.empty()) << c.typed;
        EXPECT_EQ(form->MaskEdit1->text(), c.messages.empty() ? "" : "7") << c.typed;
    }
}

TEST_F(DeviceSettings, ClockIsSetFromTheComputerAndReadBack) {
    sensorsim::ParamSettings flatBattery;
    // The sensor's clock holds impossible values. Reading it logs them unchecked.
    flatBattery.clock = {31, 2, 24, 25, 61, 0};
    connectAt(350, 1, flatBattery);
    std::size_t from = logSize();
    form->BTgETrtc->click();
    EXPECT_EQ(logFrom(from), (std::vector<std::string>{kDashes, "Время в датчике > 31.2.24 25:61:0"}));

    from = logSize();
    const QDate today = QDate::currentDate();
    form->btSetRTC->click();
    // Setting the clock logs three lines: the separator, the clock read back, and the result.
    const auto lines = logFrom(from);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], kDashes);
    const std::string shownDate = QLocale::system().toString(today, QLocale::ShortFormat).toStdString();
    // Only the date and the space after it are compared, as the time read back may differ from the
    // moment of the check.
    EXPECT_EQ(lines[1].rfind("Время в датчике > " + shownDate + " ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Установка времени: OK");
    // The date goes to three consecutive registers: the day, the month, and the year minus 2000.
    EXPECT_EQ(reg(regmap::rtc), today.day());
    EXPECT_EQ(reg(regmap::rtc + 1), today.month());
    EXPECT_EQ(reg(regmap::rtc + 2), today.year() - 2000);
}

TEST_F(DeviceSettings, SdRecordingStartsSavesAndSetsTheClockThenStops) {
    // Model 7 is used because the SD switch must be enabled after readPage(2).
    connectAt(350, 7);
    readPage(2);
    ASSERT_TRUE(form->swsd->isEnabled());
    std::size_t from = logSize();
    // Switching on sets cf_sd_on and cf_sd_status, saves to flash once and also sets the clock.
    // The log entries appear in the order checked below.
    form->swsd->click();
    auto lines = logFrom(from);
    EXPECT_EQ(cf_sd_on, 1);
    EXPECT_EQ(cf_sd_status, 7);
    EXPECT_TRUE(form->swsd->isChecked());
    EXPECT_EQ(reg(regmap::sd_on), 1);
    EXPECT_EQ(sensor->flashSaves(), 1);
    EXPECT_EQ(after(lines, kDashes), "w SD_ON,1 : OK; logging ON;");
    EXPECT_EQ(after(lines, "w SD_ON,1 : OK; logging ON;"), "Save to flash: OK");
    EXPECT_TRUE(has(lines, "Установка времени: OK")) << "the clock is set as well";
    EXPECT_EQ(form->TestFL(), 0);

    from = logSize();
    // Switching off also saves to flash, making two saves in all, and logs exactly these three
    // lines.
    form->swsd->click();
    lines = logFrom(from);
    EXPECT_EQ(cf_sd_on, 0);
    EXPECT_FALSE(form->swsd->isChecked());
    EXPECT_EQ(reg(regmap::sd_on), 0);
    EXPECT_EQ(sensor->flashSaves(), 2);
    EXPECT_EQ(lines, (std::vector<std::string>{kDashes, "w SD_ON,0; logging OFF;", "Save to flash: OK"}));
}

TEST_F(DeviceSettings, SdCardMissingStopsAfterTenPollsAndSwitchesOffAgain) {
    sensorsim::ParamSettings noCard;
    noCard.sdStatus = 1;
    // An SD status of 1 stands for no card here. The program's polls therefore never see a ready
    // card.
    connectAt(350, 7, noCard);
    readPage(2);
    const std::size_t from = logSize();
    form->swsd->click();
    const auto lines = logFrom(from);
    // Polls 0..11, a bar for every second one: the first reading of 1 after the tenth poll ends it.
    EXPECT_TRUE(has(memoLines(), "SD init: ||||||"));
    // The error line is followed directly by the separator of the switch-off that comes next. That
    // switch-off clears cf_sd_on, the switch and the sd_on register.
    EXPECT_EQ(after(lines, "SD init ERROR : sd_status=1;"), kDashes);
    EXPECT_TRUE(has(lines, "w SD_ON,0; logging OFF;"));
    EXPECT_EQ(cf_sd_on, 0);
    EXPECT_FALSE(form->swsd->isChecked());
    EXPECT_EQ(reg(regmap::sd_on), 0);
}

TEST_F(DeviceSettings, MinimumLevelsAnglesAndDisplayDigits) {
    connectAt(350);
    // The decimal separator is set to '.', so the angle fields show their values with a dot
    // whatever the system locale.
    dec_sep = '.';
    retype(form->edhmin[2], "1234");
    enter(form->edhmin[2]);
    EXPECT_EQ(cf_hmin3d[2], 1234);
    // Letters are dropped when the field is left: "7x0" becomes 70.
    retype(form->edhmin[4], "7x0");
    tabOut(form->edhmin[4]);
    EXPECT_EQ(cf_hmin3d[4], 70);
    // 70000 exceeds a 16-bit register. It is refused with one dialog, and the field goes back to
    // 70.
    retype(form->edhmin[4], "70000");
    tabOut(form->edhmin[4]);
    EXPECT_EQ(cf_hmin3d[4], 70) << "a number beyond the register is refused";
    EXPECT_EQ(form->edhmin[4]->text(), "70");
    EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Значение должно лежать в диапазоне от 0 до 65535"});

    struct Angle {
        const char* typed;
        std::uint16_t value;
        const char* shown;
    };
    // Angles are kept in tenths of a degree, rounded, and capped at ±90. A negative angle is
    // stored as 65535 minus its tenths, so -12.34 gives 65535 - 123 = 65412 and -0.04 gives 65535.
    const Angle angles[] = {
        {"45.67", 457, "45.67"}, {"-12.34", 65412, "-12.34"}, {"-0.04", 65535, "-0.04"},
        {"95", 900, "90"},       {"-95", 65535 - 900, "-90"}, {"4,5", 45, "4.5"},  // ',' is the mark
        {"1.2.3", 12, "1.23"},                                                     // one mark only
    };
    for (QLineEdit* field : {form->edangx, form->edangy}) {
        // The reference points at the global that this field edits, so one loop checks both axes.
        std::uint16_t& value = field == form->edangx ? cf_x0 : cf_y0;
        for (const Angle& a : angles) {
            retype(field, QString::fromUtf8(a.typed));
            tabOut(field);
            EXPECT_EQ(value, a.value) << a.typed;
            EXPECT_EQ(field->text().toStdString(), a.shown) << a.typed;
        }
        // 123 is preset, so a text that is no number can be seen to leave the value unchanged.
        value = 123;
        field->setText("abc");
        tabOut(field);
        EXPECT_EQ(value, 123) << "not a number: nothing happens";
    }

    struct Digits {
        const char* integer;
        const char* fraction;
        bool leaveFraction;
        int a, b;
    };
    // Which field is left with Enter decides how the two digit counts are adjusted. The stored
    // cf_displ_razr packs them as integer*10 + fraction, so 3 and 2 give 32.
    const Digits digits[] = {
        {"3", "4", true, 3, 2},  {"3", "4", false, 2, 3}, {"0", "9", false, 1, 4}, {"", "", true, 2, 3},
        {"5", "0", false, 3, 0}, {"2", "-1", true, 2, 0},  // a pasted negative fraction: none
    };
    for (const Digits& d : digits) {
        form->edrwln->setText(d.integer);
        form->edrfln->setText(d.fraction);
        QLineEdit* left = d.leaveFraction ? form->edrfln : form->edrwln;
        enter(left);
        EXPECT_EQ(form->edrwln->text().toStdString(), std::to_string(d.a)) << d.integer << d.fraction;
        EXPECT_EQ(form->edrfln->text().toStdString(), std::to_string(d.b)) << d.integer << d.fraction;
        EXPECT_EQ(cf_displ_razr, d.a * 10 + d.b);
    }
}

TEST_F(DeviceSettings, InstallationHeightCheck) {
    connectAt(350);
    readPage(1);
    // With man_nmax1 at 0, only cf_nmax1 limits the range in these cases.
    manRun.man_nmax1 = 0;
    cf_onekoef = 1500;  // 150 mm a coefficient
    cf_zl0 = 0;
    struct Case {
        int mode;
        std::uint16_t nmax1, nmax, height;
        std::uint16_t nmaxAfter, heightAfter;
        std::vector<std::string> messages;
    };
    // In mode 1 the messages are products with the 150 mm coefficient: 400 * 150 = 60000 mm, and
    // 50 * 150 = 7500 mm for the current maximum.
    const Case cases[] = {
        {0,
         50,
         40,
         9000,
         50,
         7200,
         {"Высота установки превышает возможный диапазон измерния и была уменьшена\r\n"
          "Максимально измеряемое расстояние было увеличено"}},
        {0, 200, 25, 3000, 30, 3000, {"Максимально измеряемое расстояние было увеличено"}},
        {0, 200, 60, 3000, 60, 3000, {}},
        {1,
         400,
         50,
         9000,
         50,
         9000,
         {"Доступный диапазон измерения ограничен до 60000 мм.\r\n"
          "Высота установки 9000 превышает максимальное измеряемое расстояние 7500."}},
        {1, 600, 100, 9000, 100, 9000, {}},
        {2,
         50,
         60,
         9000,
         50,
         9000,
         {"Высота установки превышает максимальное измеряемое расстояние. Уточните высоту установки."}},
        {2, 0, 77, 9000, 77, 9000, {}},  // no cap: nothing at all
    };
    for (const Case& c : cases) {
        dialogs.clear();
        // "old" marks the field, so a redraw of the page can be seen as its disappearance.
        form->EdNMax->setText("old");
        cf_nmax1 = c.nmax1;
        cf_nmax = c.nmax;
        c_height = c.height;
        form->checkCHghtNMax(static_cast<std::uint8_t>(c.mode));
        EXPECT_EQ(cf_nmax, c.nmaxAfter) << c.mode << " " << c.nmax1;
        EXPECT_EQ(c_height, c.heightAfter) << c.mode << " " << c.nmax1;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.mode << " " << c.nmax1;
        // The page is redrawn unless there is no cap.
        EXPECT_EQ(form->EdNMax->text() == "old", c.nmax1 == 0) << c.mode << " " << c.nmax1;
    }
}

TEST_F(DeviceSettings, ApplicationAllowedIsWrittenAndRefusedOneGoesBack) {
    sensorsim::ParamSettings ranges;
    ranges.applicationRanges[3] = {200, 400, 1200};
    connectAt(350, 1, ranges);
    // Bits 0 and 2 are set, so items 0 and 2 of the combo are allowed and item 1 is not.
    sensor->setReg(static_cast<std::uint16_t>(regmap::mode_conf_reg), 0b00101);  // applications 1 and 3
    readPage(1);
    ASSERT_EQ(mode_conf, 0b00101);
    form->sbWritConf->setEnabled(true);

    // Choosing item 2 writes application 3 and loads its ranges from applicationRanges[3]. The
    // message limit is 400 * 120 mm = 48000 mm, since 1200 stands for 120 mm at the fixture's
    // scale of 1500 for 150 mm.
    form->cbreg->setCurrentIndex(2);
    emit form->cbreg->activated(2);
    EXPECT_EQ(cf_reg, 3);
    EXPECT_EQ(reg(regmap::reg_w), 3);
    EXPECT_EQ(cf_nmax, 200);
    EXPECT_EQ(cf_nmax1, 400);
    EXPECT_EQ(cf_onekoef, 1200);
    EXPECT_EQ(dialogs.texts(),
              std::vector<std::string>{"Доступный диапазон измерения ограничен до 48000 мм."});
    EXPECT_TRUE(form->sbWritConf->isEnabled());

    dialogs.clear();
    // The reg_w register is zeroed first, so the rewrite of the unchanged application after the
    // refusal can be seen.
    sensor->setReg(static_cast<std::uint16_t>(regmap::reg_w), 0);
    form->cbreg->setCurrentIndex(1);
    emit form->cbreg->activated(1);
    EXPECT_EQ(form->cbreg->currentIndex(), 2) << "the previous item comes back";
    EXPECT_EQ(cf_reg, 3);
    EXPECT_EQ(reg(regmap::reg_w), 3) << "the unchanged application is written anyway";
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts()[0], "Эта модель уровнемера не рассчитанаъ на такое применение");

    // Allowed items are drawn black, the others grey.
    auto darkest = [this](int item) {
        QImage image(200, 20, QImage::Format_RGB32);
        QPainter painter(&image);
        form->ComboBox1DrawItem(&painter, item, image.rect(), false);
        painter.end();
        int d = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) d = std::min(d, qGray(image.pixel(x, y)));
        return d;
    };
    EXPECT_LT(darkest(0), 0x60);
    EXPECT_GE(darkest(1), 0xB0);
}

// Enter in the address field would reconnect, but not while a calibration or a test current runs.
// Either would lose the sensor the output belongs to.
TEST_F(DeviceSettings, AddressFieldConnectsOnEnterUnlessACalibrationRuns) {
    connectAt(350);
    form->bitbtn1->setEnabled(true);
    for (int run : {1, 2}) {
        if (run == 1) form->curcal_state = 1;
        if (run == 2) form->fl_curtest = true;
        // Both nd_lust and the frame count are checked, so neither a connect attempt nor any
        // traffic may happen.
        const std::uint64_t frames = sensor->framesTaken();
        dev_link->nd_lust = 0;
        retype(form->MaskEdit1, "7");
        enter(form->MaskEdit1);
        EXPECT_EQ(dev_link->nd_lust, 0) << run;
        EXPECT_EQ(sensor->framesTaken(), frames) << run;
        // Both blockers are reset after each run, so the second run tests only fl_curtest.
        form->curcal_state = 0;
        form->fl_curtest = false;
    }
    retype(form->MaskEdit1, "0");
    enter(form->MaskEdit1);
    EXPECT_EQ(dev_link->nd_lust, 255) << "0 is the broadcast address";
    // Connecting by broadcast leaves nd0 at the fixture's address.
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->nd0, kAddress);
}

}  // namespace
}  // namespace configtest
