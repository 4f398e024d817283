// Shared set-up of the snapshot tests: a fresh register map, a known link state and a private
// snapshot folder that is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/feature_flags.h"
#include "monitor/fot_file.h"

// Each test gets a private TempDir and a TFotFile aimed at it. SetUp and TearDown bracket the test
// with the register map reset and the device selection set and cleared. The globals dec_sep and
// fl_xxx are saved and put back, so a test may change them freely.
class FotTest : public ::testing::Test {
protected:
    // The globals are saved before TFotFile is built, so the values restored afterwards are the
    // ones from before the test, whatever the test or the file object changes.
    void SetUp() override {
        regmap::resetToProgramStart();
        setCurrentDevice(350, 0, 0);
        savedDecSep_ = dec_sep;
        savedFlags_ = fl_xxx;
        fot_ = std::make_unique<TFotFile>();
        fot_->SetPath(dir_.string());
    }
    // TearDown undoes SetUp in reverse: it restores the globals, clears the device to 0, 0, 0 and
    // resets the register map, so the next test starts from program start.
    void TearDown() override {
        dec_sep = savedDecSep_;
        fl_xxx = savedFlags_;
        setCurrentDevice(0, 0, 0);
        regmap::resetToProgramStart();
    }

    std::filesystem::path file(const std::string& name) const { return dir_ / name; }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    std::string readBytes(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TFotFile& fot() { return *fot_; }

    testutil::TempDir tmp_{"fot_test"};
    // The reference binds to tmp_'s path. It must stay declared after tmp_, because members are
    // initialised in declaration order.
    const std::filesystem::path& dir_ = tmp_.path();
    std::unique_ptr<TFotFile> fot_;

private:
    char savedDecSep_ = '.';
    int savedFlags_ = 0;
};

// Byte-string helpers for building files as the layout defines them.
inline std::string be16(int w) {
    // The high byte comes first: be16(0x1234) gives the bytes 0x12, 0x34, and le16 gives 0x34,
    // 0x12.
    return {static_cast<char>((w >> 8) & 0xFF), static_cast<char>(w & 0xFF)};
}
inline std::string le16(int w) {
    return {static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
}
