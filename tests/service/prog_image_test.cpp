// The image file reader, its CRC-32 and swap, the block frames and acknowledgement bits, and the
// first generation's chunks with their slot patches and running sum.
#include "service/prog_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <sstream>

#include "common/temp_dir.h"
#include "link/tcom.h"

namespace progimage {
namespace {

// A file of the layout: magic, spare byte, L (high word then low word, each low byte first),
// payload, records.
std::string imageFile(std::uint32_t length, int records, std::uint8_t spare = 0,
                      std::uint32_t declared = 0xFFFFFFFF) {
    // The default means the header states the real payload length; any other value lets the header
    // claim a length the payload lacks, as in the 393214-byte row.
    const std::uint32_t L = declared == 0xFFFFFFFF ? length : declared;
    // L's high word comes first, each word low byte first: 393214 = 0x0005FFFE is written 05 00 FE
    // FF, and 100 is written 00 00 64 00.
    std::string f{'\x01',
                  '\x02',
                  '\x03',
                  static_cast<char>(spare),
                  static_cast<char>(L >> 16 & 0xFF),
                  static_cast<char>(L >> 24 & 0xFF),
                  static_cast<char>(L & 0xFF),
                  static_cast<char>(L >> 8 & 0xFF)};
    // Payload byte i is i * 31 + 7 mod 256, so neighbouring bytes differ and a swapped pair shows.
    for (std::uint32_t i = 0; i < length; ++i) f += static_cast<char>(i * 31 + 7);
    for (int r = 0; r < records; ++r) {
        // Each 4-byte record yields a value from its first two bytes, low byte first, so record 2
        // gives 202 + 2 * 256.
        f += static_cast<char>(200 + r);
        f += static_cast<char>(r);
        f += '\x55';  // ignored
        f += '\xAA';
    }
    return f;
}

// One fixture file: its name in the temporary directory, its bytes, and the status and rejection
// line the reader must give; an accepted file gives an empty line.
struct Row {
    const char* name;
    std::string bytes;
    ImageStatus status;
    std::string line;
};

// The rows show that at least one whole record must follow the payload, that 100 records pass and
// 101 do not, that an oversized length is refused although no payload follows it, and that a spare
// byte of 0xFF is accepted.
TEST(ImageReader, EveryRejectionAndAcceptanceFromFixtureFiles) {
    testutil::TempDir dir;
    const std::vector<Row> rows = {
        {"empty", "", ImageStatus::Empty, "Error: File is empty"},
        {"not_firmware", std::string("\x01\x02\x04\x00", 4), ImageStatus::NotFirmware,
         "This file is not a firmware"},
        {"short_header", std::string("\x01\x02\x03\x00\x00", 5), ImageStatus::EndsEarly,
         "Error: the file ends early"},
        {"odd", imageFile(3, 1), ImageStatus::OddLength, "Program length error"},
        {"too_long", imageFile(0, 1, 0, 393214), ImageStatus::TooLong,
         "Program length error: 393214 bytes do not fit"},
        {"payload_short", imageFile(100, 0).substr(0, 60), ImageStatus::EndsEarly,
         "Error: the file ends early"},
        {"no_record", imageFile(100, 0), ImageStatus::EndsEarly, "Error: the file ends early"},
        {"half_record", imageFile(100, 1) + "\x01\x02", ImageStatus::EndsEarly, "Error: the file ends early"},
        {"records_101", imageFile(10, 101), ImageStatus::TooManyRecords, "Unknown file format"},
        {"records_100", imageFile(10, 100), ImageStatus::Accepted, ""},
        {"records_3", imageFile(10, 3), ImageStatus::Accepted, ""},
        {"spare_ff", imageFile(10, 1, 0xFF), ImageStatus::Accepted, ""},
        {"empty_image", imageFile(0, 1), ImageStatus::Accepted, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testutil::writeBytes(dir / r.name, r.bytes);
        std::vector<std::uint8_t> buf;
        const ImageFile img = readImageFile((dir / r.name).string(), buf);
        EXPECT_EQ(img.status, r.status);
        EXPECT_EQ(imageRejectLine(img.status, img.length), r.line);
        // The buffer has kImageBufferBytes on every row, including empty and refused files.
        EXPECT_EQ(buf.size(), kImageBufferBytes);
    }
    std::vector<std::uint8_t> buf;
    EXPECT_EQ(readImageFile((dir / "missing").string(), buf).status, ImageStatus::CannotOpen);
    EXPECT_EQ(imageRejectLine(ImageStatus::CannotOpen, 0), "Error: unable to open bin file");
}

TEST(ImageReader, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    testutil::TempDir dir{"progpipe"};
    const std::filesystem::path pipe = dir.path() / "image.bin";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::uint8_t> buf;
    // The read runs on its own thread, so a reader blocked in open can be released below instead
    // of hanging the test.
    auto read = std::async(std::launch::async, [&] { return readImageFile(pipe.string(), buf).status; });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // The reader waits in the open: a writer that closes at once lets it end.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "the reader waited for a writer of the named pipe";
    }
    // get waits for the read to end; it must report CannotOpen and still size the buffer.
    EXPECT_EQ(read.get(), ImageStatus::CannotOpen);
    EXPECT_EQ(buf.size(), kImageBufferBytes);
}

TEST(ImageReader, TrailerValuesLengthCrcAndSwap) {
    // 0 is an empty image, 2 a single swapped pair and 126 exactly one block's worth of bytes.
    for (std::uint32_t L : {0u, 2u, 126u, 1000u}) {
        SCOPED_TRACE(L);
        const std::string f = imageFile(L, 3);
        std::vector<std::uint8_t> buf;
        const ImageFile img = parseImage(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), buf);
        ASSERT_EQ(img.status, ImageStatus::Accepted);
        EXPECT_EQ(img.length, L);
        EXPECT_EQ(img.records, 3);
        EXPECT_EQ(img.trailer[0], 200);
        // Record 2 gives 202 from its first byte and 2 * 256 from its second.
        EXPECT_EQ(img.trailer[2], 2 * 256 + 202);
        EXPECT_EQ(img.trailer[3], 0) << "values the file does not fill stay 0";
        // The transferred bytes are the L file bytes from offset 4, checksummed before the swap.
        const auto* from = reinterpret_cast<const std::uint8_t*>(f.data()) + 4;
        // zlib's crc32 with seed 0 over the L bytes in file order, not over the swapped buffer.
        EXPECT_EQ(img.crc, static_cast<std::uint32_t>(crc32(0, from, L)));
        // Bytes are swapped in pairs: buf[i] is from[i ^ 1], so buf[0] is from[1] and buf[1] is
        // from[0].
        for (std::uint32_t i = 0; i < L; ++i) EXPECT_EQ(buf[i], from[i ^ 1]) << i;
    }
    // With L = 2, from holds bytes 4 and 5 (L's high word, 0 and 0) and then byte 6 (L's low byte,
    // 2), which buf[2] keeps in place.
    const std::string two = imageFile(2, 1);
    std::vector<std::uint8_t> buf;
    parseImage(reinterpret_cast<const std::uint8_t*>(two.data()), two.size(), buf);
    EXPECT_EQ(buf[0], 0x00) << "byte 5 first";
    EXPECT_EQ(buf[1], 0x00) << "then byte 4";
    EXPECT_EQ(buf[2], 0x02) << "past L nothing is swapped";
}

// A length of 0 gives 0, which is zlib's result for no data.
TEST(ImageReader, Crc32IsZlibs) {
    std::vector<std::uint8_t> data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * i + 3);
    for (std::size_t n : {0u, 1u, 126u, 5000u})
        EXPECT_EQ(ImageCrc32(data.data(), n),
                  static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(n))));
}

TEST(BlockFrames, FramesCountsAndAcknowledgementBits) {
    std::vector<std::uint8_t> image(252);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    // The counts fit L / 126 + 1 in integer division: 0 gives 1, 252 gives 3, 253 gives 3 and
    // 393212 gives 3120 + 1.
    EXPECT_EQ(blockCount(0), 1);
    EXPECT_EQ(blockCount(252), 3) << "a multiple of the block gets a block of 0xFF";
    EXPECT_EQ(blockCount(253), 3);
    EXPECT_EQ(blockCount(393212), 3121);
    // Block 0 yields an empty frame; blocks are numbered from 1.
    EXPECT_TRUE(blockFrame(7, image.data(), 252, 60537, 0).empty());
    // Block 2 carries image bytes 126..251, so with L = 130 only bytes 126..129 are real; the
    // register argument goes into the frame as given, 60601 = 0xECB9.
    const std::vector<std::uint8_t> f = blockFrame(7, image.data(), 130, 60537 + 64, 2);
    ASSERT_EQ(f.size(), static_cast<std::size_t>(kBlockFrameBytes));
    // Address, function 16, register, 64 registers, 128 bytes, then the block number 2 as a word
    // ahead of the 126 data bytes at f[9..134].
    const std::vector<std::uint8_t> head{7, 0x10, 0xEC, 0xB9, 0x00, 0x40, 0x80, 0x00, 0x02};
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 9), head);
    // blockFrame does not swap bytes: f[9] is image[126].
    EXPECT_EQ(f[9], 126);
    EXPECT_EQ(f[12], 129);
    EXPECT_EQ(f[13], 0xFF) << "past L the block is 0xFF";
    EXPECT_EQ(f[134], 0xFF);
    EXPECT_EQ(tcom::do_crc(f.data(), kBlockFrameBytes), 0) << "the CRC closes the frame";
    // For L = 252, block 3 lies wholly past L and is all 0xFF: it is the extra block that
    // blockCount adds.
    const std::vector<std::uint8_t> last = blockFrame(7, image.data(), 252, 60537, 3);
    EXPECT_TRUE(std::all_of(last.begin() + 9, last.begin() + 135, [](std::uint8_t b) { return b == 0xFF; }));

    std::uint16_t map[kAckMapWords] = {};
    // The expectations fit block n at word (n - 1) / 16, most significant bit first: 0x8001 marks
    // blocks 1 and 16, and block 3200 is the lowest bit of word 199.
    map[0] = 0x8001;
    map[199] = 0x0001;
    EXPECT_FALSE(BlockAcked(map, 0));
    EXPECT_TRUE(BlockAcked(map, 1));
    EXPECT_FALSE(BlockAcked(map, 2));
    EXPECT_TRUE(BlockAcked(map, 16));
    EXPECT_FALSE(BlockAcked(map, 17));
    EXPECT_TRUE(BlockAcked(map, 3200));
    // The count covers blocks 1 through its limit: up to 3200 all three are counted, up to 16 only
    // blocks 1 and 16.
    EXPECT_EQ(ackedBlocks(map, 3200), 3);
    EXPECT_EQ(ackedBlocks(map, 16), 2);
}

// A first-generation image whose descriptor records are set (first byte nonzero) except the one
// at 231, with byte 13 values that show the carry and the lost excess.
std::string firstGenImage(std::size_t size) {
    std::string b(size, '\0');
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(i % 251);
    // Records start 27 bytes apart, from 96 to 312, and the byte patched is each record's byte 13:
    // 109, 136, 163, 190 and so on.
    for (int start : {96, 150, 177, 204, 123, 258, 285, 312}) b[static_cast<std::size_t>(start)] = 1;
    b[231] = 0;
    b[109] = static_cast<char>(0xF0);  // second byte of its pair: carries into byte 108
    b[190] = static_cast<char>(0xF0);  // first byte of its pair: the excess is lost
    b[136] = 5;                        // the record at 123 is never patched
    return b;
}

TEST(FirstGenChunks, SlotPatchesWithTheCarryRule) {
    struct Case {
        std::uint16_t sect, mult;
        int step;
    };
    // The patch step is 16 * sect * mult, 32 to 128 here, and the slot written at byte 505 is sect
    // / 2.
    for (const Case c : {Case{2, 1, 32}, Case{4, 1, 64}, Case{2, 2, 64}, Case{4, 2, 128}}) {
        SCOPED_TRACE(std::to_string(c.sect) + "/" + std::to_string(c.mult));
        const std::string img = firstGenImage(700);
        std::istringstream f(img);
        std::vector<std::uint16_t> words;
        std::uint16_t lrc = 0;
        // Five 126-byte chunks cover bytes 0..629; w[0] of each chunk is left out, so words[k]
        // holds image bytes 2k and 2k + 1.
        for (int pos = 0; pos < 630; pos += 126) {
            std::uint16_t w[64] = {};
            // A return of 0 means the file goes on past the chunk, since 700 bytes outlast 630;
            // lrc is set to 0 once and keeps adding across the calls.
            EXPECT_EQ(ReadChunk(f, c.sect, pos, 126, w, lrc, c.mult), 0);
            words.insert(words.end(), w + 1, w + 64);
        }
        auto byteAt = [&](int i) { return static_cast<std::uint8_t>(img[static_cast<std::size_t>(i)]); };
        auto word = [&](int at) { return words[static_cast<std::size_t>(at / 2)]; };
        const int p = c.sect / 2;
        EXPECT_EQ(word(504), p) << "byte 504 := 0, 505 := the slot";
        // With step 32, 0xF0 + 32 = 0x110, which adds 1 to byte 108's share of the word.
        EXPECT_EQ(word(108), static_cast<std::uint16_t>(byteAt(108) * 256 + 0xF0 + c.step))
            << "carry into 108";
        // With step 32 the high byte becomes 0x110, and the mask keeps only 0x10 of it.
        EXPECT_EQ(word(190), static_cast<std::uint16_t>(((0xF0 + c.step) * 256 + byteAt(191)) & 0xFFFF))
            << "a first byte's excess is lost";
        EXPECT_EQ(word(136), 5 * 256 + byteAt(137)) << "record 123 unpatched";
        EXPECT_EQ(word(244), byteAt(244) * 256 + byteAt(245)) << "record with a zero first byte unpatched";
        EXPECT_EQ(word(270), byteAt(270) * 256 + byteAt(271) + c.step);
        std::uint16_t sum = 0;
        // The sum wraps at 16 bits, just as lrc does.
        for (std::uint16_t w : words) sum = static_cast<std::uint16_t>(sum + w);
        EXPECT_EQ(lrc, sum) << "every word sent is in the running sum";
    }
}

TEST(FirstGenChunks, OtherSectorsAreNotPatchedAndTheEndFillsWithFF) {
    const std::string img = firstGenImage(700);
    std::istringstream f(img);
    std::uint16_t w[64] = {};
    std::uint16_t lrc = 0;
    // Sector 3 leaves byte 109 at 0xF0; the chunk takes its bytes from the stream's current place,
    // byte 0 here, not from the 16384 passed as the position.
    ReadChunk(f, 3, 16384, 126, w, lrc, 1);
    EXPECT_EQ(w[1 + 54], static_cast<std::uint8_t>(img[108]) * 256 + 0xF0);

    // In 130 bytes the first chunk takes 126; the second gets 4 bytes, two words of 0x1111, and
    // 0xFFFF fills its other 61 words.
    std::istringstream tail(std::string(130, '\x11'));
    lrc = 0;
    EXPECT_EQ(ReadChunk(tail, 5, 0, 126, w, lrc, 1), 0);
    EXPECT_EQ(ReadChunk(tail, 5, 126, 126, w, lrc, 1), 1) << "the file ended inside the chunk";
    EXPECT_EQ(w[2], 0x1111);
    EXPECT_EQ(w[3], 0xFFFF);
    // 63 words of 0x1111 from the first chunk, 2 more and 61 of 0xFFFF from the second, summed mod
    // 65536.
    EXPECT_EQ(lrc, static_cast<std::uint16_t>(63 * 0x1111 + 2 * 0x1111 + 61 * 0xFFFF));

    std::istringstream exact(std::string(126, '\x22'));
    // The 0 returned for the 700-byte image shows the difference: here the read that uses up the
    // file already reports the end.
    EXPECT_EQ(ReadChunk(exact, 5, 0, 126, w, lrc, 1), 1) << "a file ending with a full chunk is complete";
}

}  // namespace
}  // namespace progimage
