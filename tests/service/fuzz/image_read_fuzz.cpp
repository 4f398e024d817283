// libFuzzer target: the firmware image reader on arbitrary bytes. An accepted file must keep the
// invariants the transfer relies on.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "service/prog_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> buf;
    const ImageFile img = parseImage(data, size, buf);
    if (buf.size() != kImageBufferBytes) std::abort();
    if (img.status != ImageStatus::Accepted) return 0;
    if (img.length % 2 != 0 || img.length > kLargestImage) std::abort();
    if (img.records < 1 || img.records > kTrailerValues) std::abort();
    if (size != 8 + static_cast<std::size_t>(img.length) + 4 * static_cast<std::size_t>(img.records))
        std::abort();
    // The swap undone gives the file's bytes from offset 4; the CRC is theirs.
    std::vector<std::uint8_t> plain(buf.begin(), buf.begin() + img.length);
    for (std::size_t i = 0; i + 1 < plain.size(); i += 2) std::swap(plain[i], plain[i + 1]);
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (plain[i] != data[4 + i]) std::abort();
    if (ImageCrc32(plain.data(), plain.size()) != img.crc) std::abort();
    const int blocks = blockCount(img.length);
    const std::vector<std::uint8_t> last =
        blockFrame(1, buf.data(), img.length, 60537, static_cast<std::uint16_t>(blocks));
    if (last.size() != static_cast<std::size_t>(kBlockFrameBytes)) std::abort();
    return 0;
}
