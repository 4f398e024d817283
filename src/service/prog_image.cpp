/*
 * Turns a current-generation image file into the buffer the sensor takes, cuts that buffer into
 * numbered block frames, and packs first-generation image chunks. readImageFile reads at most one
 * record past the largest file that could be accepted and hands the bytes to parseImage.
 * parseImage checks the magic, the header, the length, the payload and the trailer records in that
 * order, and stops with a status at the first failure. Only on acceptance does it take the CRC-32
 * and then swap each byte pair. blockFrame builds Modbus write frames of 126-byte blocks, and
 * BlockAcked and ackedBlocks read the sensor's acknowledgement bitmap. ReadChunk works on its own:
 * it streams a first-generation image, patches slot bytes as they pass, and adds each word to the
 * caller's running checksum.
 */
#include "service/prog_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The header is the three magic bytes, one unchecked byte and the four-byte length field. Each
// trailer record is four bytes; only its first two, little-endian, are kept.
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRecordBytes = 4;
constexpr std::uint8_t kMagic[] = {1, 2, 3};
constexpr std::uint8_t kErased = 0xFF;

// First-generation slot patches: the slot number at 504/505 and byte 13 of the descriptor
// records that start here, when their first byte is set. The record at 123 stays as it is.
constexpr int kSlotWordAt = 504;
// Image positions of the descriptor records whose byte at offset 13 is shifted for slot 1 or 2.
constexpr int kRecordStarts[] = {96, 150, 177, 204, 231, 258, 285, 312};
constexpr int kPatchedByte = 13;
constexpr int kSlot1Step = 32, kSlot2Step = 64;

// Reflected table for the 0xEDB88320 polynomial: entry i is i run through eight shift-and-xor
// steps.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

// Modbus CRC-16 of a frame (the reader stays free of the link, so that it can be fuzzed alone).
std::uint16_t modbusCrc(const std::uint8_t* p, std::size_t n) {
    // Starts at 0xFFFF with the reflected polynomial 0xA001; blockFrame appends the result low
    // byte first.
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

}  // namespace

std::uint32_t ImageCrc32(const std::uint8_t* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    // Standard preset and final inversion, so an empty input gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ImageFile parseImage(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& buf) {
    ImageFile r;
    // buf is reset to its full size and zeroed on every path, so a rejected file never leaves an
    // earlier image behind.
    buf.assign(kImageBufferBytes, 0);
    if (size == 0) {
        r.status = ImageStatus::Empty;
        return r;
    }
    // The magic is checked byte by byte, so a one- or two-byte file that matches so far reports
    // EndsEarly and not NotFirmware.
    for (std::size_t i = 0; i < 3; ++i) {
        if (i >= size) {
            r.status = ImageStatus::EndsEarly;
            return r;
        }
        if (data[i] != kMagic[i]) {
            r.status = ImageStatus::NotFirmware;
            return r;
        }
    }
    if (size < kHeaderBytes) {
        r.status = ImageStatus::EndsEarly;
        return r;
    }
    std::copy_n(data + 4, 4, buf.begin());
    // The field holds two little-endian 16-bit words, high word first. For example, bytes 01 00 10
    // 00 give 0x0001 << 16 | 0x0010 = 65552.
    const std::uint32_t length = static_cast<std::uint32_t>(buf[1]) << 24 |
                                 static_cast<std::uint32_t>(buf[0]) << 16 |
                                 static_cast<std::uint32_t>(buf[3]) << 8 | buf[2];
    r.length = length;
    if (length % 2 != 0) {
        r.status = ImageStatus::OddLength;
        return r;
    }
    if (length > kLargestImage) {
        r.status = ImageStatus::TooLong;
        return r;
    }
    // The payload and at least one record must follow.
    if (size - kHeaderBytes < static_cast<std::size_t>(length) + kRecordBytes) {
        r.status = ImageStatus::EndsEarly;
        return r;
    }
    // The payload lands after the four length-field bytes, which stay at buf[0..3].
    std::copy_n(data + kHeaderBytes, length, buf.begin() + 4);
    std::size_t at = kHeaderBytes + length;
    while (at < size) {
        // The 101st record is refused before it is stored, so trailer is never written past its
        // 100 slots.
        if (r.records == kTrailerValues) {
            r.status = ImageStatus::TooManyRecords;
            return r;
        }
        if (size - at < kRecordBytes) {
            r.status = ImageStatus::EndsEarly;
            return r;
        }
        r.trailer[static_cast<std::size_t>(r.records++)] =
            static_cast<std::uint16_t>(data[at + 1] << 8 | data[at]);
        at += kRecordBytes;
    }
    // The CRC runs from the buffer's start over length bytes, so it covers the four length-field
    // bytes and the first length - 4 payload bytes, all before the swap.
    r.crc = ImageCrc32(buf.data(), length);
    // The swap runs over the same range. For example, bytes A B C D become B A D C.
    for (std::uint32_t i = 0; i + 1 < length; i += 2) std::swap(buf[i], buf[i + 1]);
    r.status = ImageStatus::Accepted;
    return r;
}

ImageFile readImageFile(const std::string& path, std::vector<std::uint8_t>& buf) {
    // A named pipe or a device of that name would hold the window in the open: regular files only.
    std::error_code ec;
    std::ifstream f;
    // When the path is not a regular file, f stays closed and the result is CannotOpen.
    if (std::filesystem::is_regular_file(path, ec)) f.open(path, std::ios::binary);
    if (!f.is_open()) {
        buf.assign(kImageBufferBytes, 0);
        return ImageFile{};
    }
    // Read no more than an accepted file can hold: a longer one is rejected all the same.
    constexpr std::size_t kLongestFile = kHeaderBytes + kLargestImage + kRecordBytes * (kTrailerValues + 1);
    std::vector<std::uint8_t> bytes(kLongestFile);
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    // A file that fills the whole read gets one extra byte, so a longer file still fails the size
    // checks instead of being parsed cut short.
    if (bytes.size() == kLongestFile && f.peek() != std::char_traits<char>::eof()) bytes.push_back(0);
    return parseImage(bytes.data(), bytes.size(), buf);
}

std::string imageRejectLine(ImageStatus status, std::uint32_t length) {
    switch (status) {
        case ImageStatus::Accepted:
            return {};
        case ImageStatus::CannotOpen:
            return "Error: unable to open bin file";
        case ImageStatus::Empty:
            return "Error: File is empty";
        case ImageStatus::NotFirmware:
            return "This file is not a firmware";
        case ImageStatus::OddLength:
            return "Program length error";
        case ImageStatus::TooLong:
            return "Program length error: " + std::to_string(length) + " bytes do not fit";
        case ImageStatus::EndsEarly:
            return "Error: the file ends early";
        case ImageStatus::TooManyRecords:
            return "Unknown file format";
    }
    return {};
}

int blockCount(std::uint32_t length) {
    // For example, 252 bytes give 252 / 126 + 1 = 3 blocks, the third all 0xFF, and 130 bytes give
    // 2.
    return static_cast<int>(length / kBlockBytes + 1);
}

std::vector<std::uint8_t> blockFrame(std::uint8_t address, const std::uint8_t* image, std::uint32_t length,
                                     std::uint16_t reg, std::uint16_t blk) {
    if (blk == 0) return {};
    // Function 16 writing 64 registers (128 bytes): the block-number word and the 126 data bytes.
    // With the two CRC bytes, the frame is 137 bytes.
    std::vector<std::uint8_t> f{
        address, 0x10, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF), 0x00,
        0x40,    0x80, static_cast<std::uint8_t>(blk >> 8), static_cast<std::uint8_t>(blk & 0xFF)};
    // Block 2 covers image bytes 126..251. Bytes at or beyond length are sent as 0xFF.
    const std::uint32_t first = static_cast<std::uint32_t>(blk - 1) * kBlockBytes;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kBlockBytes); ++i)
        f.push_back(first + i < length ? image[first + i] : kErased);
    const std::uint16_t crc = modbusCrc(f.data(), f.size());
    f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
}

bool BlockAcked(const std::uint16_t* map, std::uint16_t blk) {
    // Block numbers run from 1 to 3200, 16 per map word, most significant bit first. For example,
    // block 17 is bit 15 of map[1].
    if (blk == 0 || blk > kAckMapWords * 16) return false;
    const int k = blk - 1;
    return (map[k / 16] >> (15 - k % 16) & 1) != 0;
}

int ackedBlocks(const std::uint16_t* map, int blocks) {
    int c = 0;
    for (int k = 1; k <= blocks; ++k) c += BlockAcked(map, static_cast<std::uint16_t>(k)) ? 1 : 0;
    return c;
}

int ReadChunk(std::istream& f, std::uint16_t sect, int pos, std::uint16_t n, std::uint16_t* words,
              std::uint16_t& lrc, std::uint16_t flashMult) {
    // int elements so that a patched byte can be added to before the bytes are packed into words.
    std::array<int, kBlockBytes> b{};
    int got = 0;
    for (; got < n; ++got) {
        const int c = f.get();
        if (c == std::char_traits<char>::eof()) break;
        b[static_cast<std::size_t>(got)] = c;
    }
    // A chunk that fills exactly to the end of the file also counts as ended, because the next
    // read would find nothing.
    const bool ended = got < n || f.peek() == std::char_traits<char>::eof();
    for (int i = got; i < n; ++i) b[static_cast<std::size_t>(i)] = kErased;
    if (sect == 2 || sect == 4) {
        // Sector 2 is slot 1 and sector 4 is slot 2. Image positions outside this chunk are left
        // to the chunk that holds them.
        const int p = sect / 2;
        auto at = [&](int imagePos) -> int* {
            const int i = imagePos - pos;
            return i >= 0 && i < n ? &b[static_cast<std::size_t>(i)] : nullptr;
        };
        if (int* v = at(kSlotWordAt)) *v = 0;
        if (int* v = at(kSlotWordAt + 1)) *v = p;
        for (int start : kRecordStarts) {
            int* first = at(start);
            int* patched = at(start + kPatchedByte);
            // A record counts only when its first byte is nonzero. For example, slot 2 on a
            // flash_mult 2 device adds 64 * 2 = 128.
            if (first && patched && *first != 0) *patched += (p == 1 ? kSlot1Step : kSlot2Step) * flashMult;
        }
    }
    for (int w = 0; w < n / 2; ++w) {
        const auto v = static_cast<std::uint16_t>(
            (b[static_cast<std::size_t>(2 * w)] * 256 + b[static_cast<std::size_t>(2 * w + 1)]) & 0xFFFF);
        // words[0] is left to the caller. The sum wraps modulo 65536.
        words[1 + w] = v;
        lrc = static_cast<std::uint16_t>(lrc + v);
    }
    return ended ? 1 : 0;
}
