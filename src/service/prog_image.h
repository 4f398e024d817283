// The loader's image handling without the window: the current generation's image file (layout,
// checks, CRC-32, byte swap), its numbered block frames and acknowledgement maps, and the first
// generation's chunks with their slot patches and running checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The image buffer holds the largest image, its length field and the last payload word.
constexpr std::size_t kImageBufferBytes = 393217;
constexpr std::uint32_t kLargestImage = 393212;  // the longest even L whose payload fits
constexpr int kTrailerValues = 100;
constexpr int kBlockBytes = 126;
constexpr int kBlockFrameBytes = 137;
constexpr int kBatchBlocks = 48;
constexpr int kAckMapWords = 200;

enum class ImageStatus {
    Accepted,
    CannotOpen,
    Empty,
    NotFirmware,  // bytes 0..2 are not 1, 2, 3
    OddLength,
    TooLong,    // the payload would not fit the buffer
    EndsEarly,  // inside the header, the payload or a record, or with no record at all
    TooManyRecords,
};

struct ImageFile {
    ImageStatus status = ImageStatus::CannotOpen;
    std::uint32_t length = 0;  // L, the transferred bytes
    std::uint32_t crc = 0;     // CRC-32 of the L bytes before the swap
    std::array<std::uint16_t, kTrailerValues> trailer{};
    int records = 0;
};

// Parses a whole file's bytes into buf (resized to the buffer size), swapped as the sensor
// takes it. Every rejection is a status; nothing else is reported.
ImageFile parseImage(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& buf);
// Reads and parses the file at path.
ImageFile readImageFile(const std::string& path, std::vector<std::uint8_t>& buf);
// The operation-log line of a rejection.
std::string imageRejectLine(ImageStatus status, std::uint32_t length);

// IEEE 802.3 / zlib CRC-32 of n bytes.
std::uint32_t ImageCrc32(const std::uint8_t* data, std::size_t n);

// Blocks of an image of `length` bytes: one more than the whole blocks, so a length that is a
// multiple of the block ends with a block of 0xFF only.
int blockCount(std::uint32_t length);
// The frame of block blk (from 1) for window register reg; empty for block 0.
std::vector<std::uint8_t> blockFrame(std::uint8_t address, const std::uint8_t* image, std::uint32_t length,
                                     std::uint16_t reg, std::uint16_t blk);
// Bit 15 of word 0 is block 1; block 0 is never acknowledged.
bool BlockAcked(const std::uint16_t* map, std::uint16_t blk);
int ackedBlocks(const std::uint16_t* map, int blocks);

// First generation: reads the next n bytes (n even, at most 126) of an image whose first byte is
// at image position pos, patched for the slot whose first logical sector is sect (2 or 4, other
// sectors are not patched) on a flash of flash_mult, packs them big-endian into words[1..n/2]
// and adds each word to lrc. 1 when the file ended (the rest is 0xFF), else 0.
int ReadChunk(std::istream& f, std::uint16_t sect, int pos, std::uint16_t n, std::uint16_t* words,
              std::uint16_t& lrc, std::uint16_t flashMult);
