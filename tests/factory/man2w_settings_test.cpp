// The numbers typed for a two-wire sensor's ID and S/N: 1..65535, anything else refused as 0.
#include "factory/man2w_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(TwoWireNumbers, OnlyOneTo65535) {
    const struct {
        const char* typed;
        std::uint16_t number;
    } cases[] = {{"123", 123}, {" 400 ", 400}, {"65535", 65535}, {"65536", 0}, {"65537", 0},
                 {"0", 0},     {"-5", 0},      {"12a", 0},       {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(factory::sensorNumber(c.typed), c.number) << c.typed;
}

}  // namespace
