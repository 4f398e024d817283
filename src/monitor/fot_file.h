// One echo snapshot of a sensor (parameter block, capture header, raw buffer, graph points,
// packed interference line) and the snapshot folder of ZAP<n>.FOT files. Non-visual: the
// recorders, the monitor, the viewer and the factory windows all work on the one object.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Near-zone data of one beam of the 64-beam model.
struct tbeam_mal {
    std::array<std::uint16_t, 2001> pom{};
    std::array<std::uint16_t, 16> mal{};
    std::uint16_t n01 = 0;
    std::uint16_t kr3 = 0;
    std::uint16_t kr31 = 0;
    std::uint16_t nkr3 = 0;
};

struct TInclin {
    float T = 0.0f;  // temperature, deg C
    float X = 0.0f;  // inclination, degrees
    float Y = 0.0f;
};

class TFotFile {
public:
    // Entries of Sig and GrData, words of per, words of the PackSp work buffer.
    static constexpr int kSigCapacity = 10001;
    static constexpr int kPackCapacity = 501;

    TFotFile();
    ~TFotFile() = default;
    TFotFile(const TFotFile&) = delete;
    TFotFile& operator=(const TFotFile&) = delete;

    // Clears the snapshot before a new capture or load (see the .cpp for what stays).
    void ZeroData();
    // Empty text: no change. A trailing '/' is added when missing.
    void SetPath(const std::string& directory);
    // Switches the model-dependent values and the register map; models outside 0..44 are
    // ignored. A two-wire model sets the link's no-HART-FSK switch (the connected sensor).
    void SetModel(int mdl);
    // Turns Sig into GrData for the snapshot kind `reg`; always 0.
    int Convert();
    // Packs GrData (divided in place by the scale) into Sig as the sensor's extended spectrum.
    // 0 packed, 1 nothing done (version below 4), 2 packed but cut to what the format holds.
    std::uint8_t PackSp();
    // Makes beam nb (1..64) of data7k20 the current extended-spectrum snapshot: 0 done, -1 no or
    // inconsistent buffer, -2 section lengths that do not fit the model.
    int GetBeamFot(int nb);
    void ClearPom();

    int Sig_Len() const { return sl; }
    int Gr_Len() const { return gl; }
    // The counts are bounded by the buffers so no decoder can run past them.
    void SetSig_Len(int n);
    void SetGr_Len(int n);

    // ZAP<n>.FOT in path: 0 done, 100 version below 0.1 (nothing written), else the system's
    // error code of writing the file.
    int WriteToFile(int ind);
    // A new snapshot: written as the first free ZAP<n>.FOT from n = ind on, each number taken by
    // creating its file exclusively, so that no other writer's snapshot is replaced. ind becomes
    // the number written. 0 done, else as WriteToFile.
    int WriteToNextFree(int& ind);
    // 0 loaded, 1000 missing or not opened, 1001 not a snapshot (no signal marker, too short,
    // too long), 1002 bad header value or signal section.
    int LoadFromFile(int ind);
    // The folder and the index come from the name; maxfot + 1 when the name holds no index.
    int LoadFromFile(const std::string& FileName);
    // Rebuilds FotList, firstIndex and LastIndex from the folder; 1 when it holds no snapshot.
    std::uint8_t SearchFot();
    int NextFot() { return stepForward(1); }
    int NextFot10() { return stepForward(10); }
    int NextFot100() { return stepForward(100); }
    int PrevFot() { return stepBack(1); }
    int PrevFot10() { return stepBack(10); }
    int PrevFot100() { return stepBack(100); }

    // The index of a snapshot file name, maxfot + 1 when it has none. A name with a folder
    // makes that folder `path`.
    int NameToIndex(const std::string& name);

    // The parameter word of register number reg (per[reg - znum]); a register the block does not
    // hold (not above znum, or beyond the block) reads as `absent` and is not written.
    bool hasPar(int reg) const;
    // The sensor subtracts an interference line: firmware above 335, or 335 with Ver1 from 10.
    bool interferenceLineInUse() const;
    int parWord(int reg, int absent = 0) const;
    void setParWord(int reg, int value);

    // ---- Fields, named as the rest of the program knows them ----
    std::uint16_t din_len = 12;
    bool fl_fileconvert = false;
    std::int32_t maxper = 1000;
    std::int32_t maxfot = 10000000;
    std::string path;
    // The indices of the ZAP<n>.FOT files of the folder (the existence table).
    std::set<std::int32_t> FotList;
    std::int32_t FIndex = 0;
    std::int32_t firstIndex = 0;
    std::int32_t LastIndex = 0;
    bool FL_AF = false;
    std::uint16_t sl = 0;
    std::uint16_t gl = 0;
    std::vector<tbeam_mal> last_lines;
    std::vector<std::uint16_t> data7k20;
    std::int32_t fotbuflen_per = 0;
    std::int32_t fotbuflen_pom2 = 0;
    std::int32_t fotbuflen_mbuf = 0;
    std::int32_t packpom_ln = 40;
    std::int32_t model = 0;
    bool fl_pomuse = false;
    bool fl_pomeha_lock = false;
    std::int32_t akor_def = 50000;
    std::int32_t ANorm_def = 15000;
    std::int32_t maxEnv = 214;
    float kredmul = 1.0f;
    float kredmulAverage = 1.0f;
    float kred = 100.0f;
    bool fl_anorm = false;
    std::string FDateTime;
    double dev = 0.0;
    double f0 = 0.0;
    double NVer = 0.0;
    std::uint16_t nk = 0;
    std::uint16_t reg = 0;
    std::uint16_t nd = 0;
    std::uint16_t massp = 0;
    std::uint16_t massig = 0;
    std::uint16_t sin = 0;
    std::uint16_t power = 0;
    std::string comment;
    std::int32_t dopln = 0;
    std::array<std::uint16_t, 101> pack_pom{};
    std::array<std::uint16_t, 257> dopdata{};
    std::vector<std::uint16_t> per;
    std::int32_t ANorm = 15000;
    std::int32_t AKor = 50000;
    double KSPNorm = 0.0;
    double KUsil = 1.0;
    double dalnost = 0.0;
    std::uint16_t sdv = 0;
    std::uint16_t KNorm = 0;
    std::uint16_t VerBP = 0;
    std::uint16_t onekoef = 0;
    std::uint16_t n0_mbuf = 0;
    std::uint16_t mash_mbuf = 0;
    std::uint16_t zl0 = 0;
    std::uint16_t sp_lenzag = 0;
    std::uint16_t sp_sdvig = 0;
    std::uint16_t N0 = 0;
    std::uint16_t NMax = 0;
    std::uint16_t sled = 0;
    std::uint16_t ndv = 0;
    std::uint16_t vnum = 0;
    std::uint16_t fl_status = 0;
    std::uint16_t speed = 0;
    std::uint16_t kod_pw = 0;
    std::uint16_t lvl_7k20 = 0;
    std::uint16_t perNum = 0;
    std::uint16_t amp = 0;
    std::uint32_t AmpSig = 0;
    std::uint32_t AmpSig2 = 0;
    TInclin inclin;
    std::vector<std::int32_t> GrData;
    std::vector<std::int32_t> Sig;
    std::uint16_t SpXP = 0;
    std::uint16_t fl_Inclin = 0;

private:
    void UnpackSp();
    // Model switch of a snapshot being decoded or loaded: the same as SetModel but it leaves the
    // link's own state alone, so viewing a file never changes how the live sensor is served.
    void applyModel(int mdl);
    // Builds the program-wide register map for a snapshot of firmware ver.
    void rebuildMap(int ver) const;
    // The model the snapshot's register map follows: the last one applied, else the link's.
    int mapModel() const;
    int stepForward(int count);
    int stepBack(int count);
    void unpackHeader(const std::vector<std::int32_t>& buf);
    void unpackInclin(const std::vector<std::int32_t>& buf);
    static std::string fileName(int ind);
    // The index a file name (without folder) holds, maxfot + 1 for none.
    int indexInName(std::string_view file) const;
    // The file of index ind in path, in whatever letter case it exists.
    std::filesystem::path fileFor(int ind) const;
    int writeAs(const std::filesystem::path& target, int ind);
    int loadBytes(const std::string& bytes);
    // Whether the amplitude normalisation applies to this snapshot's firmware.
    bool normalisedFirmware() const;
    int scanHeader(const std::string& bytes, std::size_t& signalStart);
    bool storeLine(int line, std::string_view value);
    std::string headerText() const;

    // Clears the capture as ZeroData does, the sample arrays up to `upTo` entries.
    void clearCapture(std::size_t upTo);
    // The sample entries a load or a conversion wrote since the last clear.
    void markUsed(std::size_t sigEnd, std::size_t grEnd);

    int mapTip_ = -1;  // -1: follow the link's model
    // The bytes of the file last loaded: one buffer for a whole folder's loads.
    std::string fileBytes_;
    // Sample entries written since the last clear, so that the next load clears only those.
    std::size_t sigUsed_ = kSigCapacity;
    std::size_t grUsed_ = kSigCapacity;
    // The register map last built here and the map's generation then: a snapshot of the same
    // firmware and model as the last one does not build it again.
    mutable unsigned mapGeneration_ = 0;
    mutable int mapVer_ = -1, mapBuiltModel_ = -1, mapNoHart_ = -1;
};

// The one snapshot object, made by the main window at start and freed at shut-down.
extern TFotFile* fot_file;
// The next recorded snapshot first reads the sensor's parameter block into its header.
extern bool fl_fotpar;
// Cancel flag of all recording windows.
extern bool fl_fotstop;
