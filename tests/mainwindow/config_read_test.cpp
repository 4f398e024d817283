// Reading configuration sub-pages from a simulated sensor through the real window.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "common/config_fixture.h"

namespace configtest {
namespace {

// The log tags of a page read tell which registers were read, in order.
struct PageCase {
    // Which sub-page is read, from which firmware version and sensor model, and the log tags
    // expected in read order.
    int page, version, model;
    std::vector<std::string> tags;
};

// Lets googletest print a failing parameter as its page, firmware and model.
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << "page " << c.page << " fw " << c.version << " model " << c.model;
}

// Collects lines up to the first one holding msg(15); that line and all after it are not tags. If
// no line holds it, every line is kept.
std::vector<std::string> tagsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> tags;
    for (const std::string& l : lines) {
        if (l.find(msg(15)) != std::string::npos) break;
        tags.push_back(l);
    }
    return tags;
}

// Parameterized fixture: each case connects to its own sensor and reads one page.
class PageRows : public ConfigOnSim, public ::testing::WithParamInterface<PageCase> {
protected:
    PageRows() { scaleTimes(0.1); }
};

TEST_P(PageRows, ReadsThePagesRegistersForItsFirmwareAndModel) {
    const PageCase& c = GetParam();
    connectTo(sensorConfig(c.version, c.model));
    readPage(c.page);
    EXPECT_EQ(tagsOf(readLines()), c.tags);
    // The read must log msg(15) followed at once by the sensor's address; the streamed text shows
    // the expected line on failure.
    EXPECT_TRUE(std::any_of(oplog->str1().begin(), oplog->str1().end(), [](const std::string& l) {
        return l.find(msg(15) + std::to_string(kAddress)) != std::string::npos;
    })) << "Конфигурация прочитана ND=7";
}

// Builds each case's test name from page, firmware and model, such as Page2Fw350Model1; two cases
// with all three equal would share a name.
std::string caseName(const ::testing::TestParamInfo<PageCase>& info) {
    return "Page" + std::to_string(info.param.page) + "Fw" + std::to_string(info.param.version) + "Model" +
           std::to_string(info.param.model);
}

// Older firmware reads fewer registers for the same page: page 2 reads sixteen tags at 350 and six
// at 25. Pages 6 and 7 read more than tip only for models 16 and 25.
INSTANTIATE_TEST_SUITE_P(
    ConfigRead, PageRows,
    ::testing::Values(
        PageCase{1,
                 350,
                 1,
                 {"NMax", "lcur4", "lcur20", "leveldac", "cheight", "onekoef", "zl0", "", "tip", "soft_conf",
                  "nmax1", "mode_conf"}},
        PageCase{1,
                 290,
                 1,
                 {"NMax", "lcur4", "lcur20", "leveldac", "cheight", "onekoef", "zl0", "fl_cm", "", "nmax1"}},
        PageCase{2,
                 350,
                 1,
                 {"SD_on", "SD_status", "num_codp", "fl_bottom", "lmin", "N0", "NMax", "kr4", "kr4def",
                  "kr3u", "t_stab", "nks2", "onekoef", "zl0", "", "nmax1"}},
        PageCase{2, 25, 1, {"N0", "NMax", "kr3u", "t_stab", "nks2", "zl0"}},
        PageCase{3, 75, 1, {"leveldac", "set3", "set21", "set4", "setstatus", "userstatus"}},
        PageCase{
            3,
            350,
            1,
            {"leveldac", "set3", "set21", "set4", "setstatus", "userstatus", "fl_rele", "rele param..."}},
        PageCase{4, 350, 1, {"set3", "set21", "set4", "setstatus", "userstatus", "fl_rele", "rele param..."}},
        PageCase{5, 311, 1, {"HART_adr"}}, PageCase{5, 350, 1, {"HART_adr", "modbus_adr", "btpas"}},
        PageCase{6, 350, 16, {"tip", "fl_remote_control", "hmin3d[5]", "x0", "y0"}},
        PageCase{6, 350, 1, {"tip"}},
        PageCase{7, 350, 25, {"tip", "fl_indidcator", "displ_choice", "displ_razr"}},
        PageCase{7, 350, 30, {"tip"}}),
    caseName);

TEST_F(ConfigOnSim, AdditionalPageShowsTheSensorsRange) {
    connectTo(sensorConfig(350));
    readPage(2);
    // The as-read copy of NMax equals the live value, so NMax has no change pending for writing.
    EXPECT_EQ(cf_nmax, 60);
    EXPECT_EQ(cf_N0, 3);
    EXPECT_EQ(cf_nmax_rd, 60) << "the as-read copy";
    EXPECT_EQ(form->edlmin->text(), "500");
    EXPECT_EQ(form->edLmax->text(), "9000");
    EXPECT_EQ(form->EdNMax->text(), "60");
    EXPECT_EQ(form->edkr4->text(), "200");
    EXPECT_EQ(form->edtimstab->text(), "30");
    EXPECT_EQ(form->lbN0->text().toStdString(),
              "Минимальное измеряемое расстояние: 450 мм. 3 спектральных коэффициентов");
    EXPECT_EQ(form->lbKr4Def->text().toStdString(), "(0 - применять заводскую настройку критерия : 250 )");
    EXPECT_TRUE(form->sbWritConf->isEnabled());
    EXPECT_TRUE(form->pc1->isEnabled());
    // fl_readconf is back at 0 once the read has finished, and writing and pc1 are enabled.
    EXPECT_EQ(form->fl_readconf, 0);
}

TEST_F(ConfigOnSim, MaskPageChecksTheBoxesOfEachMask) {
    sensorsim::SensorConfig c = sensorConfig(350);
    sensorsim::Sensor& s = connectTo(c);
    regmap_init(350);
    // set_3 = 5 (binary 101) must check boxes 16 and 18, which are bits 0 and 2 of set3.
    s.setReg(static_cast<std::uint16_t>(regmap::set_3), 5);
    s.setReg(static_cast<std::uint16_t>(regmap::setstatus), 1);
    readPage(4);
    EXPECT_EQ(form->Ed3->text(), "5");
    EXPECT_TRUE(form->CheckBoxes[16]->isChecked());
    EXPECT_FALSE(form->CheckBoxes[17]->isChecked());
    EXPECT_TRUE(form->CheckBoxes[18]->isChecked());
    // Only the supported bit 0 can be changed; the 4 mA column follows from firmware 56.
    EXPECT_TRUE(form->CheckBoxes[0]->isEnabled());
    EXPECT_FALSE(form->CheckBoxes[1]->isEnabled());
    EXPECT_TRUE(form->CheckBoxes[48]->isEnabled());
    EXPECT_FALSE(form->CheckBoxes[49]->isEnabled());
}

TEST_F(ConfigOnSim, ModelWithoutDisplayCoversTheDisplayPage) {
    connectTo(sensorConfig(350, 30));
    readPage(7);
    EXPECT_FALSE(form->gbdisplay->isEnabled());
    EXPECT_TRUE(form->Panel13->isVisible());
    EXPECT_EQ(form->Panel13->text().toStdString(), "В датчике нет дисплея");
}

TEST_F(ConfigOnSim, ApplicationOfThe3dModelIsFixed) {
    sensorsim::Sensor& s = connectTo(sensorConfig(310, 16));
    regmap_init(310);
    // Register reg holds 4, but the 3D model's application is fixed: the read turns it into 2 and
    // sets mode_conf to 2 as well.
    s.setReg(static_cast<std::uint16_t>(regmap::reg), 4);
    readPage(1);
    EXPECT_EQ(cf_reg, 2);
    EXPECT_EQ(mode_conf, 2);
    EXPECT_EQ(form->cbreg->count(), 5);
}

TEST_F(ConfigOnSim, ApplicationStepsDownToAnAllowedOne) {
    scaleTimes(0.1);  // no pause or time-out is checked for its length here
    struct Case {
        std::uint16_t modeConf, reg, expected;
    };
    // Rows are {mode_conf, reg read, reg expected}. With mode_conf 0 the application falls to 0,
    // with 31 the read 4 stays, and 0b00101 gives 3.
    const Case cases[] = {{0b00101, 4, 3}, {0, 4, 0}, {31, 4, 4}};
    sensorsim::Sensor& s = connectTo(sensorConfig(350));
    regmap_init(350);
    // One connection serves all cases; only the two registers change before each new read.
    for (const Case& c : cases) {
        s.setReg(static_cast<std::uint16_t>(regmap::mode_conf_reg), c.modeConf);
        s.setReg(static_cast<std::uint16_t>(regmap::reg), c.reg);
        readPage(1);
        EXPECT_EQ(cf_reg, c.expected) << "mode_conf " << c.modeConf;
    }
}

TEST_F(ConfigOnSim, OldFirmwareHasItsLminFromN0) {
    sensorsim::Sensor& s = connectTo(sensorConfig(25));
    regmap_init(25);
    // On firmware 25, N0 3 with zl0 1000 must give Lmin 350.
    s.setReg(static_cast<std::uint16_t>(regmap::N0), 3);
    s.setReg(static_cast<std::uint16_t>(regmap::zl0), 1000);
    readPage(2);
    EXPECT_EQ(cf_lmin, 350);
}

TEST_F(ConfigOnSim, AddressPageKeepsTheConnectionPassword) {
    sensorsim::SensorConfig c = sensorConfig(350);
    // The sensor's pin is 42, not the operator's 1234. The page shows the sensor's value while
    // btpas is left unchanged.
    c.params.pin = 42;
    connectTo(c);
    btpas = 1234;
    readPage(5);
    EXPECT_EQ(btpas, 1234) << "the password the connect button sends stays the operator's";
    EXPECT_EQ(form->edbtpas->text(), "42");
    EXPECT_EQ(form->edsnd->text(), QString::number(kAddress)) << "command 95 reports the own address";
    EXPECT_EQ(form->edhadr->text(), "0");
}

TEST_F(ConfigOnSim, RefusedCommandEndsTheReadWithALinkError) {
    scaleTimes(0.1);  // no pause or time-out is checked for its length here
    sensorsim::Sensor& s = connectTo(sensorConfig(350));
    sensorsim::Faults f;
    f.silentWriteRegister = 65022;  // the command register: command 95 gets no answer
    s.setFaults(f);
    // Sub-page index 4 is page 5, whose read sends command 95, so ReadConfig(5) meets the silent
    // register.
    form->tcconf->setCurrentIndex(4);
    // The read ends with ReadConfig returning 2 and msg(14) in the log.
    EXPECT_EQ(form->ReadConfig(5), 2);
    EXPECT_TRUE(logHas(msg(14)));
    // After the failed read, the read button stays disabled while the mask field and pc1 are
    // enabled.
    EXPECT_FALSE(form->sbReadconf->isEnabled());
    EXPECT_TRUE(form->MaskEdit1->isEnabled());
    EXPECT_TRUE(form->pc1->isEnabled());
}

}  // namespace
}  // namespace configtest
