// The snapshot object: clearing, folder and model switches, the conversion of every snapshot
// kind, the packed extended spectrum in both directions and one beam of the 64-beam buffer.
#include <numeric>

#include "fot_fixture.h"

namespace {

using Snapshot = FotTest;

// Every field gets a value that differs from its default first, so each check below tells a
// cleared field apart from a kept one; the second group of checks lists what ZeroData must leave
// alone.
TEST_F(Snapshot, ZeroDataClearsTheCaptureAndKeepsThePackingState) {
    TFotFile& s = fot();
    s.reg = 9;
    s.nk = 5;
    s.nd = 3;
    s.NVer = 8.981;
    s.VerBP = 350;
    s.model = 16;
    s.perNum = 70;
    s.per[999] = 7;
    s.Sig[9999] = 5;
    s.GrData[0] = 4;
    s.pack_pom[100] = 1;
    s.dopdata[255] = 2;
    s.comment = "x";
    s.dalnost = 12.5;
    s.AmpSig2 = 3;
    s.ANorm = 1;
    s.AKor = 2;
    s.KUsil = 3.0;
    s.inclin = {20.0f, 1.0f, 2.0f};
    s.sp_lenzag = 13;
    s.fl_pomuse = true;
    s.fl_fileconvert = true;
    // Kept: the packing state, supply and level words, inclinometer code, counts, folder state.
    s.FDateTime = "01.02.2024 3:04:05";
    s.KSPNorm = 0.5;
    s.mash_mbuf = 2;
    s.sp_sdvig = 7;
    s.kod_pw = 120;
    s.lvl_7k20 = 9;
    s.SpXP = 3;
    s.fl_Inclin = 1900;
    s.din_len = 13;
    // sl and gl are written directly but read back through Sig_Len() and Gr_Len(), so these two
    // fields hold the lengths those accessors return.
    s.sl = 125;
    s.gl = 215;
    s.packpom_ln = 80;
    s.dopdata[256] = 6;
    s.Sig[10000] = 8;
    s.FIndex = 4;
    s.LastIndex = 9;
    s.data7k20 = {1, 2};

    // ZeroData is called on the fixture's object, so any later test that calls it resets the
    // capture in the same way.
    s.ZeroData();

    EXPECT_EQ(s.reg, 0);
    EXPECT_EQ(s.nk, 0);
    EXPECT_EQ(s.nd, 0);
    EXPECT_EQ(s.NVer, 0.0);
    EXPECT_EQ(s.VerBP, 0);
    EXPECT_EQ(s.model, 0);
    EXPECT_EQ(s.perNum, 0);
    EXPECT_EQ(s.per[999], 0);
    EXPECT_EQ(s.Sig[9999], 0);
    EXPECT_EQ(s.GrData[0], 0);
    EXPECT_EQ(s.pack_pom[100], 0);
    EXPECT_EQ(s.dopdata[255], 0);
    EXPECT_EQ(s.comment, "");
    EXPECT_EQ(s.dalnost, 0.0);
    EXPECT_EQ(s.AmpSig2, 0u);
    EXPECT_EQ(s.sp_lenzag, 0);
    EXPECT_FALSE(s.fl_pomuse);
    EXPECT_FALSE(s.fl_fileconvert);
    // Not all cleared fields go to zero: ANorm, AKor, KUsil and the inclinometer temperature come
    // back as 15000, 50000, 1.0 and 2000.
    EXPECT_EQ(s.ANorm, 15000);
    EXPECT_EQ(s.AKor, 50000);
    EXPECT_EQ(s.KUsil, 1.0);
    EXPECT_EQ(s.inclin.T, 2000.0f);
    EXPECT_EQ(s.inclin.X, 0.0f);
    EXPECT_EQ(s.inclin.Y, 0.0f);

    EXPECT_EQ(s.FDateTime, "01.02.2024 3:04:05");
    EXPECT_EQ(s.KSPNorm, 0.5);
    EXPECT_EQ(s.mash_mbuf, 2);
    EXPECT_EQ(s.sp_sdvig, 7);
    EXPECT_EQ(s.kod_pw, 120);
    EXPECT_EQ(s.lvl_7k20, 9);
    EXPECT_EQ(s.SpXP, 3);
    EXPECT_EQ(s.fl_Inclin, 1900);
    EXPECT_EQ(s.din_len, 13);
    EXPECT_EQ(s.Sig_Len(), 125);
    EXPECT_EQ(s.Gr_Len(), 215);
    EXPECT_EQ(s.packpom_ln, 80);
    EXPECT_EQ(s.dopdata[256], 6);
    EXPECT_EQ(s.Sig[10000], 8);
    EXPECT_EQ(s.FIndex, 4);
    EXPECT_EQ(s.LastIndex, 9);
    EXPECT_EQ(s.data7k20.size(), 2u);
}

// A freshly constructed object, not the fixture's, shows the constructor's state: all three
// indices sit one past maxfot, and the buffers hold 10001, 1000 and 64 entries.
TEST_F(Snapshot, CreateMarksTheFolderNotScanned) {
    TFotFile s;
    EXPECT_EQ(s.FIndex, s.maxfot + 1);
    EXPECT_EQ(s.firstIndex, s.maxfot + 1);
    EXPECT_EQ(s.LastIndex, s.maxfot + 1);
    EXPECT_EQ(s.path.back(), '/');
    EXPECT_EQ(s.Sig.size(), 10001u);
    EXPECT_EQ(s.per.size(), 1000u);
    EXPECT_EQ(s.last_lines.size(), 64u);
}

TEST_F(Snapshot, SetPathAddsOneSeparator) {
    struct {
        const char* in;
        const char* expect;
    } cases[] = {
        {"/data/fot", "/data/fot/"}, {"/data/fot/", "/data/fot/"}, {"", "/data/fot/"}, {"rel", "rel/"}};
    // The path is preset, so the empty case shows that an empty argument keeps the current folder,
    // while "rel" shows that a relative name only gains a trailing slash.
    fot().path = "/data/fot/";
    for (const auto& c : cases) {
        fot().SetPath(c.in);
        EXPECT_EQ(fot().path, c.expect) << c.in;
    }
}

TEST_F(Snapshot, SetModelSwitchesTheModelValues) {
    TFotFile& s = fot();
    // The version is set before the switch because the register map depends on both model and
    // version; for version 340, model 33 gives buf_packpom 9504 and model 16 gives 3635.
    s.VerBP = 340;
    s.SetModel(33);
    EXPECT_EQ(s.model, 33);
    EXPECT_EQ(s.packpom_ln, 80);
    EXPECT_EQ(s.fotbuflen_per, 128);
    EXPECT_EQ(s.fotbuflen_pom2, 5120);
    EXPECT_EQ(s.fotbuflen_mbuf, 8000);
    EXPECT_EQ(regmap::buf_packpom, 9504);  // the map of the snapshot's model and version

    s.SetModel(45);  // out of range: nothing changes
    EXPECT_EQ(s.model, 33);
    EXPECT_EQ(s.packpom_ln, 80);

    s.SetModel(16);
    EXPECT_EQ(s.packpom_ln, 40);
    EXPECT_EQ(s.fotbuflen_mbuf, 8000);  // the 64-beam lengths stay
    EXPECT_EQ(regmap::buf_packpom, 3635);
    // currentNoHartFsk reports the link-wide flag that SetModel sets: model 16 leaves it at 0,
    // model 30 sets it to 1.
    EXPECT_EQ(currentNoHartFsk(), 0);

    s.SetModel(30);  // a two-wire sensor: the link stops using the modem
    EXPECT_EQ(currentNoHartFsk(), 1);
}

TEST_F(Snapshot, SnapshotVersionZeroTakesTheLinksVersion) {
    // VerBP is never set in this test, so SetModel(0) builds the map from the version given to
    // setCurrentDevice: N0 is 21 for version 20 and 320 for version 350.
    setCurrentDevice(20, 0, 0);
    fot().SetModel(0);
    EXPECT_EQ(regmap::N0, 21);  // version 20 keeps the old parameter block
    setCurrentDevice(350, 0, 0);
    fot().SetModel(0);
    EXPECT_EQ(regmap::N0, 320);
}

// ---------------------------------------------------------------- Convert

TEST_F(Snapshot, ConvertSevenBitSpectrumAndSignal) {
    TFotFile& s = fot();
    // In a mode-2 buffer the bytes at 4..6 form the distance in tenths and bytes 7..8 form the
    // amplitude, so samples start at index 9; with Sig_Len 16 that leaves 16 - 9 = 7 samples.
    const int head[9] = {0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05};
    for (int i = 0; i < 9; ++i) s.Sig[i] = head[i];
    const int body[] = {0, 63, 64, 127, 128, 200, 255};
    for (int i = 0; i < 7; ++i) s.Sig[9 + i] = body[i];
    s.SetSig_Len(16);

    s.reg = 2;
    s.fl_fileconvert = true;
    // Convert returns 0 and clears fl_fileconvert, so a set flag holds only for the conversion
    // that follows it.
    EXPECT_EQ(s.Convert(), 0);
    EXPECT_FALSE(s.fl_fileconvert);
    EXPECT_DOUBLE_EQ(s.dalnost, 0x010203 / 10.0);
    EXPECT_EQ(s.amp, 0x0405);
    ASSERT_EQ(s.Gr_Len(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(s.GrData[i], body[i]);

    // The signal keeps its sign in bit 6 of each byte.
    s.reg = 3;
    s.Convert();
    // Bytes from 64 to 127 turn negative through bit 6 (64 gives -64, 127 gives -1), while bytes
    // of 128 and above read as signed bytes (200 gives 200 - 256 = -56).
    const int signal[] = {0, 63, -64, -1, -128, -56, -1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(s.GrData[i], signal[i]) << i;
}

TEST_F(Snapshot, ConvertTrackingGivesSevenBitsPerWord) {
    TFotFile& s = fot();
    s.reg = 4;
    // Tracking data starts at word 2, and each word gives seven bits, lowest bit first.
    s.Sig[2] = 0b1000101;
    s.Sig[3] = 0b0000011;
    s.SetSig_Len(4);
    s.Convert();
    EXPECT_EQ(s.Gr_Len(), 13);
    // 0b1000101 gives 1,0,1,0,0,0,1 and 0b0000011 gives 1,1,0,0,0,0,0; Gr_Len is 2 * 7 - 1 = 13,
    // and entry 13 is checked as 0.
    const int bits[] = {1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(s.GrData[i], bits[i]) << i;
}

TEST_F(Snapshot, ShortOrHugeBuffersNeverWrapTheCounts) {
    struct {
        int reg;
        int sigLen;
        int expectGr;
    } cases[] = {{2, 3, 0}, {3, 8, 0}, {4, 1, 0}, {4, 2, 0}, {4, 10001, 1428 * 7 - 1}, {9, 10001, -1}};
    for (const auto& c : cases) {
        fot().ZeroData();
        fot().reg = static_cast<std::uint16_t>(c.reg);
        fot().NVer = 1.0;
        fot().SetSig_Len(c.sigLen);
        fot().Convert();
        if (c.expectGr >= 0) {
            EXPECT_EQ(fot().Gr_Len(), c.expectGr) << c.reg << "/" << c.sigLen;
        }
        // Whatever the mode and length, the sample count stays within the capacity of the sample
        // buffer.
        EXPECT_LE(fot().Gr_Len(), TFotFile::kSigCapacity);
    }
}

// ---------------------------------------------------------------- extended spectrum

class ExtendedSpectrum : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        TFotFile& s = fot();
        s.reg = 9;
        s.NVer = 8.981;
        s.VerBP = 350;
        // The header decoding writes parameter words through regmap indices, so the map for
        // version 350 must be built before any Convert.
        regmap_init(350, 0, 0);
        s.per[0] = 1234;  // factory number
    }
    // A packed buffer: window start, scale, header length, sample count, header words, samples.
    void packed(int start, int scale, int lenzag, int count, const std::vector<int>& header,
                const std::vector<int>& words) {
        TFotFile& s = fot();
        // The first word holds the 0xE000 marker, then the window start from bit 4 and the scale
        // in the low four bits: start 5 with scale 2 gives 0xE052.
        s.Sig[0] = 0xE000 + 16 * start + scale;
        // The second word holds the sample count in its high byte and the header length in its low
        // byte; samples start right after the header, at Sig[lenzag].
        s.Sig[1] = 256 * count + lenzag;
        for (std::size_t i = 0; i < header.size(); ++i) s.Sig[2 + i] = header[i];
        for (std::size_t i = 0; i < words.size(); ++i) s.Sig[lenzag + i] = words[i];
        s.SetSig_Len(lenzag + static_cast<int>(words.size()));
    }
};

TEST_F(ExtendedSpectrum, UnpackedBufferIsCopiedAsItIs) {
    TFotFile& s = fot();
    for (int i = 0; i < 300; ++i) s.Sig[i] = 1000 + i;
    s.SetSig_Len(300);
    s.Convert();
    // Without the marker in word 0, SpXP is 1 and the buffer is taken as raw samples.
    EXPECT_EQ(s.SpXP, 1);
    EXPECT_EQ(s.Gr_Len(), 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(s.GrData[i], 1000 + i);
}

TEST_F(ExtendedSpectrum, MarkerFFFFMeansStartZeroAndScaleOne) {
    fot().Sig[0] = 0xFFFF;
    fot().Sig[1] = 256 * 2 + 2;
    // A word with bit 15 set holds two samples, high byte first, so this one gives 3 and then 4.
    fot().Sig[2] = 0x8000 + 256 * 3 + 4;
    fot().SetSig_Len(3);
    fot().Convert();
    EXPECT_EQ(fot().SpXP, 2);
    EXPECT_EQ(fot().sp_sdvig, 0);
    EXPECT_EQ(fot().mash_mbuf, 1);
    EXPECT_EQ(fot().GrData[0], 3);
    EXPECT_EQ(fot().GrData[1], 4);
}

TEST_F(ExtendedSpectrum, ShortHeaderGivesSamplesOnly) {
    // A header of 4 words is too short for the decoded fields, so SpXP is 2; each sample is
    // multiplied by the scale: 10, 20 and 30 times 2 give 20, 40 and 60.
    packed(5, 2, 4, 3, {77, 88}, {10, 0x8000 + 256 * 20 + 30});
    fot().Convert();
    EXPECT_EQ(fot().SpXP, 2);
    EXPECT_EQ(fot().dalnost, 0.0);
    EXPECT_EQ(fot().amp, 0);
    const int expect[] = {20, 40, 60};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fot().GrData[i], expect[i]);
    // Entries past the count are cleared up to index 214, so samples from an earlier conversion do
    // not remain.
    for (int i = 3; i < 215; ++i) ASSERT_EQ(fot().GrData[i], 0) << i;
}

TEST_F(ExtendedSpectrum, FullHeaderIsDecoded) {
    TFotFile& s = fot();
    s.setParWord(regmap::tip, 0);
    s.setParWord(regmap::dev, 200);
    s.setParWord(regmap::f0, 24);
    s.setParWord(regmap::f0_lo, 32768);
    s.setParWord(regmap::sin, 256);
    s.setParWord(regmap::vnum, 4321);
    // Only with this flag set does Convert take AmpSig from header word 7.
    fl_xxx = xxxflag::ampsig;
    // Distance word: shift 3 in the top bits, distance bits 21..16 = 5.
    packed(6, 1, 12, 2, {3 * 64 + 5, 0x1234, 900, 11, 0x55, 4000, 17, (256 * 0xFB) + 0x05, 250, 123},
           {0x8000 + 256 * 7 + 9});
    s.Convert();
    EXPECT_EQ(s.SpXP, 3);
    // The distance joins bits 21..16 from word 2 with word 3 as the low 16 bits: (5 * 65536 +
    // 0x1234) / 10.
    EXPECT_DOUBLE_EQ(s.dalnost, (5 * 65536 + 0x1234) / 10.0);
    EXPECT_EQ(s.sdv, 3);
    EXPECT_EQ(s.amp, 900);
    EXPECT_EQ(s.sled, 11);
    EXPECT_EQ(s.fl_status, 0x55);
    EXPECT_EQ(s.AmpSig, 4000u);
    EXPECT_EQ(s.speed, 17);
    EXPECT_EQ(s.kod_pw, 123);
    // The window start is stored as start plus shift (6 + 3 = 9) and is also written to the
    // parameter words, together with the scale.
    EXPECT_EQ(s.n0_mbuf, 6 + 3);
    EXPECT_EQ(s.parWord(regmap::n0_mbuf), 9);
    EXPECT_EQ(s.parWord(regmap::mash_mbuf), 1);
    EXPECT_EQ(s.ndv, 1234);
    EXPECT_EQ(s.vnum, 4321);
    EXPECT_EQ(s.sin, 100);
    // f0 joins an integer word with a fraction word in 65536ths: 24 + 32768 / 65536 = 24.5.
    EXPECT_DOUBLE_EQ(s.f0, 24.5);
    EXPECT_DOUBLE_EQ(s.dev, 200.0);
    EXPECT_FLOAT_EQ(s.inclin.X, 1.0f);
    // Word 9 holds the inclinations as signed bytes in fifths of a degree: low byte 0x05 gives X =
    // 1.0, high byte 0xFB (-5) gives Y = -1.0; word 10 = 250 gives a temperature of 25.0.
    EXPECT_FLOAT_EQ(s.inclin.Y, -1.0f);
    EXPECT_FLOAT_EQ(s.inclin.T, 25.0f);
    EXPECT_EQ(s.din_len, 13);
    EXPECT_EQ(s.GrData[0], 7);
    EXPECT_EQ(s.GrData[1], 9);
}

TEST_F(ExtendedSpectrum, AmpSigNeedsTheFeatureFlag) {
    fl_xxx = 0;
    fot().AmpSig = 55;
    packed(0, 1, 12, 1, {0, 0, 0, 0, 0, 999}, {1});
    fot().Convert();
    // Without the flag AmpSig keeps its earlier 55, and AmpSig2 copies it even though header word
    // 7 holds 999.
    EXPECT_EQ(fot().AmpSig, 55u);
    EXPECT_EQ(fot().AmpSig2, 55u);
}

TEST_F(ExtendedSpectrum, InclinometerCodes) {
    struct {
        int word10;
        int fl;
        float t;
        float x;
    } cases[] = {{1700, 1700, 170.0f, 1.0f},  {1900, 1900, 190.0f, 0.0f}, {2000, 2000, 200.0f, 0.0f},
                 {36250, 36250, 25.0f, 0.0f}, {0xFFF6, 0, -1.0f, 1.0f},   {250, 0, 25.0f, 1.0f}};
    for (const auto& c : cases) {
        // X is reset before each case, so the check shows whether that code lets word 9 set the
        // inclination at all.
        fot().inclin.X = 0.0f;
        packed(0, 1, 12, 1, {0, 0, 0, 0, 0, 0, 0, 5, c.word10}, {1});
        fot().Convert();
        EXPECT_EQ(fot().fl_Inclin, c.fl) << c.word10;
        EXPECT_FLOAT_EQ(fot().inclin.T, c.t) << c.word10;
        EXPECT_FLOAT_EQ(fot().inclin.X, c.x) << c.word10;
    }
}

TEST_F(ExtendedSpectrum, The3dSensorShowsInclinationsInverted) {
    fot().setParWord(regmap::tip, 16);
    packed(0, 1, 12, 1, {0, 0, 0, 0, 0, 0, 0, 256 * 10 + 5, 250}, {1});
    fot().Convert();
    EXPECT_EQ(fot().model, 16);
    // With the sensor type 16, X and Y come out negated: low byte 5 gives -1.0 and high byte 10
    // gives -2.0.
    EXPECT_FLOAT_EQ(fot().inclin.X, -1.0f);
    EXPECT_FLOAT_EQ(fot().inclin.Y, -2.0f);
    EXPECT_EQ(fot().din_len, 12);
}

TEST_F(ExtendedSpectrum, AmplitudeNormalisationOfFiles) {
    TFotFile& s = fot();
    struct {
        bool anorm;
        bool file;
        int akor;
        double kusil;
        unsigned expect;
    } cases[] = {{true, true, 30000, 1.0, 2000},  {true, true, 30000, 0.5, 4000},
                 {true, true, 0, 1.0, 1},         {true, true, 50000, 1.0, 4000},
                 {false, true, 30000, 1.0, 4000}, {true, false, 30000, 1.0, 4000}};
    for (const auto& c : cases) {
        s.fl_anorm = c.anorm;
        s.AKor = c.akor;
        s.KUsil = c.kusil;
        s.ANorm = 15000;
        s.AmpSig = 4000;
        packed(0, 1, 12, 1, {}, {1});
        // The flag is set again for each case because the previous Convert cleared it.
        s.fl_fileconvert = c.file;
        s.Convert();
        EXPECT_EQ(s.AmpSig2, c.expect) << c.akor << " " << c.kusil;
        // KSPNorm follows AmpSig2 at 97e-6 per unit: 2000 gives 0.194.
        EXPECT_DOUBLE_EQ(s.KSPNorm, c.expect * 97 * 1e-6);
    }
}

TEST_F(ExtendedSpectrum, PackThenUnpackKeepsTheSamples) {
    TFotFile& s = fot();
    const std::vector<int> values = [] {
        std::vector<int> v(214);
        for (int i = 0; i < 214; ++i) v[i] = (i * 37) % 128;
        v[5] = 300;  // an odd sample above 127 forces single words around it
        v[100] = 128;
        return v;
    }();
    struct {
        int scale;
        int lenzag;
    } cases[] = {{1, 12}, {1, 13}, {3, 16}};
    for (const auto& c : cases) {
        s.mash_mbuf = static_cast<std::uint16_t>(c.scale);
        s.sp_lenzag = static_cast<std::uint16_t>(c.lenzag);
        s.sp_sdvig = 9;
        s.dalnost = 12345.6;
        s.amp = 321;
        s.inclin = {-12.5f, -1.4f, 0.6f};
        for (int i = 0; i < 214; ++i) s.GrData[i] = values[i] * c.scale;
        s.SetGr_Len(214);
        EXPECT_EQ(s.PackSp(), 0);
        // Amplitude and distance are cleared before decoding, so matching values can only come
        // from the packed header.
        s.amp = 0;
        s.dalnost = 0;
        s.Convert();
        EXPECT_EQ(s.Gr_Len(), 214);
        for (int i = 0; i < 214; ++i) ASSERT_EQ(s.GrData[i], values[i] * c.scale) << "sample " << i;
        EXPECT_EQ(s.sp_sdvig, 9);
        EXPECT_EQ(s.mash_mbuf, c.scale);
        EXPECT_EQ(s.amp, 321);
        EXPECT_DOUBLE_EQ(s.dalnost, 12345.6);
        EXPECT_FLOAT_EQ(s.inclin.T, -12.5f);
        EXPECT_FLOAT_EQ(s.inclin.X, -1.4f);
        EXPECT_FLOAT_EQ(s.inclin.Y, 0.6f);
    }
}

TEST_F(ExtendedSpectrum, PackingAnUnpackedSpectrumKeepsItsSamples) {
    // An unpacked spectrum leaves no scale and no header length; packing must still give a
    // buffer that decodes to the same samples.
    TFotFile& s = fot();
    for (int i = 0; i < 300; ++i) s.Sig[i] = (i * 11) % 200;
    s.SetSig_Len(214);
    s.Convert();
    ASSERT_EQ(s.SpXP, 1);
    ASSERT_EQ(s.mash_mbuf, 0);
    ASSERT_EQ(s.sp_lenzag, 0);
    s.PackSp();
    s.Convert();
    // After packing, the buffer carries a full header and decodes as SpXP 3.
    EXPECT_EQ(s.SpXP, 3);
    for (int i = 0; i < 214; ++i) ASSERT_EQ(s.GrData[i], (i * 11) % 200) << i;
}

TEST_F(ExtendedSpectrum, PackingStaysInsideTheFormat) {
    TFotFile& s = fot();
    s.mash_mbuf = 1;
    s.sp_lenzag = 12;
    for (int i = 0; i < 600; ++i) s.GrData[i] = (i % 2) ? -5 : 40000;
    s.SetGr_Len(600);
    // The count byte holds at most 255 samples, so PackSp returns 2 and keeps the first 255.
    EXPECT_EQ(s.PackSp(), 2);  // more samples than the count byte holds
    EXPECT_LE(s.Sig_Len(), TFotFile::kPackCapacity);
    s.Convert();
    EXPECT_EQ(s.Gr_Len(), 255);
    // 40000 is stored as 0x7FFF and -5 as 0, so samples out of range are clamped, not wrapped.
    EXPECT_EQ(s.GrData[0], 0x7FFF);
    EXPECT_EQ(s.GrData[1], 0);
    s.NVer = 3.02;
    // For an NVer of 3.02, PackSp returns 1 and does not pack.
    EXPECT_EQ(s.PackSp(), 1);  // old files have no packed spectrum
}

// ---------------------------------------------------------------- 64-beam buffer

class BeamBuffer : public FotTest {
protected:
    // These lengths make up the buffer: header words, parameter words, 64 beams of 80 interference
    // words, kK per-beam words per beam, and 64 signals of 125 words.
    static constexpr int kP = 40, kPer = 128, kPom = 5120, kK = 2, kMbuf = 8000;
    void SetUp() override {
        FotTest::SetUp();
        setCurrentDevice(350, 33, 0);
        regmap_init(350, 33, 0);
        build();
    }
    void build() {
        const int size = kP + kPer + kPom + 64 * kK + kMbuf;
        auto& b = fot().data7k20;
        b.assign(size, 0);
        // Word 0 must equal the buffer size; words 2 to 5 give the section lengths, word 10 the
        // number of per-beam parameters, and word 11 the register of the first parameter word.
        b[0] = static_cast<std::uint16_t>(size);
        b[2] = kP;
        b[3] = kMbuf;
        b[4] = kPer;
        b[5] = kPom;
        b[10] = kK;
        b[11] = 298;
        b[12] = 340;  // receives the beam number
        b[13] = 341;  // receives the beam group
        b[14] = 350;  // two per-beam parameters
        b[15] = 351;
        for (int i = 0; i < kPer; ++i) b[kP + i] = static_cast<std::uint16_t>(1000 + i);
        // The modbus address slot holds 7; GetBeamFot hands it on as nd.
        b[kP + (regmap::modbus_adr - 298)] = 7;
        for (int beam = 0; beam < 64; ++beam) {
            for (int i = 0; i < 80; ++i)
                b[kP + kPer + 80 * beam + i] = static_cast<std::uint16_t>(beam * 100 + i);
            b[kP + kPer + kPom + beam] = static_cast<std::uint16_t>(500 + beam);
            b[kP + kPer + kPom + 64 + beam] = static_cast<std::uint16_t>(600 + beam);
            // Beam number beam + 1 starts here; each signal is 125 words with the extended marker,
            // a count of 100 and a 12-word header.
            const int s0 = kP + kPer + kPom + 64 * kK + 125 * beam;
            b[s0] = 0xE000 + 1;
            b[s0 + 1] = 256 * 100 + 12;
            b[s0 + 2] = 0x47;  // bits 7..6 are no distance bits
            b[s0 + 3] = static_cast<std::uint16_t>(beam);
            b[s0 + 4] = 900;
            b[s0 + 7] = 3000;
            b[s0 + 11] = 44;
        }
    }
};

TEST_F(BeamBuffer, TakesOneBeamAsAnExtendedSpectrum) {
    TFotFile& s = fot();
    ASSERT_EQ(s.GetBeamFot(10), 0);
    EXPECT_EQ(s.model, 33);
    EXPECT_EQ(s.reg, 9);
    EXPECT_EQ(s.nk, 5);
    EXPECT_EQ(s.NVer, 8.981);
    EXPECT_EQ(s.VerBP, 350);
    EXPECT_EQ(s.perNum, kPer);
    EXPECT_EQ(s.Sig_Len(), 125);
    EXPECT_EQ(s.per[0], 1000);
    EXPECT_EQ(s.per[127], 1127);
    EXPECT_EQ(s.pack_pom[0], 900);
    EXPECT_EQ(s.pack_pom[79], 979);
    // Beam 10 is index 9: its number goes to register 340 and its group, 2, to register 341, and
    // its own per-beam values 509 and 609 go to registers 350 and 351.
    EXPECT_EQ(s.per[340 - 298], 10);
    EXPECT_EQ(s.per[341 - 298], 2);
    EXPECT_EQ(s.per[350 - 298], 509);
    EXPECT_EQ(s.per[351 - 298], 609);
    EXPECT_EQ(s.Sig[3], 9);
    // 0x47 gives distance bits 0x07, and word 3 (the beam index, 9) gives the low 16 bits.
    EXPECT_DOUBLE_EQ(s.dalnost, (0x07 * 65536 + 9) / 10.0);
    EXPECT_EQ(s.amp, 900);
    EXPECT_EQ(s.AmpSig, 3000u);
    EXPECT_EQ(s.kod_pw, 44);
    EXPECT_EQ(s.nd, 7);
    EXPECT_EQ(s.inclin.T, 2000.0f);
}

TEST_F(BeamBuffer, RefusesBuffersThatDoNotHoldTheBeam) {
    struct {
        const char* what;
        int word;
        int value;
        int nb;
        int expect;
    } cases[] = {
        {"length word differs", 0, 5, 1, -1},
        {"beam 0", -1, 0, 0, -1},
        {"beam 65", -1, 0, 65, -1},
        {"samples run past the end", 3, 9000, 1, -1},
        {"parameter block larger than per", 4, 1200, 1, -1},
        {"start beyond the end", 2, 60000, 1, -1},
        {"interference lines of another model", 5, 2560, 1, -2},
    };
    for (const auto& c : cases) {
        build();
        if (c.word >= 0) fot().data7k20[c.word] = static_cast<std::uint16_t>(c.value);
        // nd is preset to 99 so a refusal with -1 shows the snapshot was not written.
        fot().nd = 99;
        EXPECT_EQ(fot().GetBeamFot(c.nb), c.expect) << c.what;
        if (c.expect == -1) {
            EXPECT_EQ(fot().nd, 99) << c.what << ": the snapshot stays untouched";
        }
    }
}

TEST_F(BeamBuffer, EmptyOrShortBuffer) {
    fot().data7k20.clear();
    EXPECT_EQ(fot().GetBeamFot(1), -1);
    // 37 words agree with the length word but are fewer than the 40 header words, so the beam is
    // refused.
    fot().data7k20.assign(37, 0);
    fot().data7k20[0] = 37;
    EXPECT_EQ(fot().GetBeamFot(1), -1);
}

}  // namespace
