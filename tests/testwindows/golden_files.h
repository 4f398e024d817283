// The test windows' expected files: a file as written (Windows-1251, CR LF) against its expected
// file under golden/, byte for byte, the dates masked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "factory/log_lines.h"
#include "platform/textfile.h"

namespace testwintest {

inline void expectGolden(const std::filesystem::path& file, const std::string& golden) {
    std::string bytes, expected;
    ASSERT_TRUE(platform::readFileBytes(file, bytes)) << file;
    ASSERT_TRUE(platform::readFileBytes(std::filesystem::path(KAV_TESTWINDOWS_GOLDEN) / golden, expected))
        << golden;
    EXPECT_EQ(factorytest::masked(bytes), expected) << file;
}

}  // namespace testwintest
