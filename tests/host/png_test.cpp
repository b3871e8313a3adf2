// PNG and WAV files read back by Python's zlib and wave modules.
#include <gtest/gtest.h>
#include "host/files.h"
#include "platform/png.h"
#include "support/fixtures.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TempDir {
    // Has to stay ahead of path: members are initialised in declaration order, and path is read
    // from folder.
    TempFolder folder{"cyc_png"};
    const std::string path = folder.path();
    std::string operator/(const char* name) const { return folder.file(name); }
};

// The exit status is nonzero when the interpreter or either module is missing, so one command
// tests for all of them.
bool have_python() { return std::system("python3 -c 'import zlib, wave' >/dev/null 2>&1") == 0; }

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave the test body running.
#define REQUIRE_PYTHON() \
    do { if (!have_python()) GTEST_SKIP() << "python3 with zlib and wave not found"; } while (0)

// Runs a Python script with arguments; returns its standard output.
std::string run_python(const TempDir& dir, const char* script, const std::string& args) {
    std::string file = dir / "check.py";
    FILE* f = fopen(file.c_str(), "w");
    fputs(script, f);
    fclose(f);
    std::string out;
    // Standard error is merged into the output, so a failed assert in the script shows up as a
    // traceback in the returned text and breaks the caller's comparison. Callers quote the paths
    // in args themselves, as the line goes through a shell.
    FILE* p = popen(("python3 '" + file + "' " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Checks signature, chunk order and CRCs, the stored-block layout and the
// zlib stream; prints the size and the block lengths, writes the raw rows.
const char* png_check = R"PY(
import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, chunks = 8, []
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
    assert crc == zlib.crc32(kind + body), 'crc of ' + kind.decode()
    chunks.append((kind, body))
    pos += 12 + length
assert pos == len(data), 'trailing bytes'
assert [k for k, _ in chunks] == [b'IHDR', b'IDAT', b'IEND'], 'chunk order'
w, h, depth, color, comp, filt, lace = struct.unpack('>IIBBBBB', chunks[0][1])
assert (depth, color, comp, filt, lace) == (8, 2, 0, 0, 0), 'IHDR fields'
assert chunks[2][1] == b'', 'IEND data'
z = chunks[1][1]
assert z[:2] == b'\x78\x01', 'zlib header'
raw = zlib.decompress(z)  # checks the Adler-32
p, blocks = 2, []
while True:
    final = z[p]
    n, nn = struct.unpack('<HH', z[p + 1:p + 5])
    assert final in (0, 1) and nn == n ^ 0xFFFF, 'stored block header'
    blocks.append(n)
    p += 5 + n
    if final: break
assert len(z) == p + 4, 'adler position'
open(sys.argv[2], 'wb').write(raw)
print(w, h, ' '.join(map(str, blocks)))
)PY";

// Each channel follows its own formula, so swapped channels or rows show, and the top byte is
// filled to prove that it is left out of the file. Sums above 255 spill into the next byte: at x =
// 100, y = 0 blue is 1100 = 0x44C, whose 4 is ORed into green. expected_rows reads the finished
// pixel, so this does no harm.
std::vector<uint32_t> test_pixels(int w, int h) {
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[(size_t)y * w + x] = 0xAB000000u | (uint32_t)(x * 3 + y) << 16 |
                                    (uint32_t)(x ^ y) << 8 | (uint32_t)(y * 5 + x * 11);
    return px;
}

std::vector<uint8_t> expected_rows(const std::vector<uint32_t>& px, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; y++) {
        // PNG puts a filter type before each row, and 0 means unfiltered. A row therefore takes 3
        // * w + 1 bytes.
        out.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = px[(size_t)y * w + x];
            out.push_back((uint8_t)(p >> 16));
            out.push_back((uint8_t)(p >> 8));
            out.push_back((uint8_t)p);
        }
    }
    return out;
}

}  // namespace

TEST(PngWriter, ReadBackByZlib) {
    REQUIRE_PYTHON();
    struct Case {
        int w, h;
    } cases[] = {{256, 240}, {1, 1}, {3, 2}, {85, 256}, {864, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TempDir dir;
        std::vector<uint32_t> px = test_pixels(c.w, c.h);
        std::string png = dir / "a.png", raw = dir / "raw";
        ASSERT_TRUE(cyc_png_write(png.c_str(), px.data(), c.w, c.h));
        std::string out = run_python(dir, png_check, "'" + png + "' '" + raw + "'");
        size_t raw_len = (size_t)c.h * (3 * c.w + 1);
        std::string blocks;
        // A stored deflate block has a 16-bit length and so holds at most 65535 bytes. The
        // expected list is full blocks followed by the remainder: 864x240 gives 240 * 2593 =
        // 622320 bytes, nine full blocks and one of 32505.
        for (size_t left = raw_len; left; left -= left < 65535 ? left : 65535)
            blocks += (blocks.empty() ? "" : " ") + std::to_string(left < 65535 ? left : 65535);
        EXPECT_EQ(out, std::to_string(c.w) + " " + std::to_string(c.h) + " " + blocks + "\n");
        if (c.w == 256) {
            EXPECT_EQ(blocks, "65535 65535 53490");  // 240 x 769 bytes
        }
        // A row of 85 pixels takes 256 bytes, and 256 rows make 65536, one byte more than a block
        // holds. This catches an error at the block limit.
        if (c.w == 85) {
            EXPECT_EQ(blocks, "65535 1");
        }
        std::vector<uint8_t> rows;
        ASSERT_TRUE(read_file(raw, &rows));
        EXPECT_EQ(rows, expected_rows(px, c.w, c.h));
    }
}

TEST(PngWriter, FailsWithoutCreatingAFile) {
    TempDir dir;
    uint32_t px[4] = {};
    // A plain file used as a directory in the path, so that opening the output must fail.
    std::string blocker = dir / "file";
    FILE* f = fopen(blocker.c_str(), "w");
    fclose(f);
    EXPECT_FALSE(cyc_png_write((blocker + "/a.png").c_str(), px, 2, 2));
    EXPECT_FALSE(cyc_png_write((dir / "b.png").c_str(), px, 0, 2));
    // On Linux this device opens normally and refuses the data with "no space left", so the writer
    // has to report errors that come after a successful open.
    EXPECT_FALSE(cyc_png_write("/dev/full", px, 2, 2));  // write error on close
    EXPECT_NE(access((dir / "b.png").c_str(), F_OK), 0);
}

TEST(WavWriter, HeaderAndSamplesReadBackByWave) {
    REQUIRE_PYTHON();
    TempDir dir;
    std::string path = dir / "a.wav";
    FILE* f = fopen(path.c_str(), "w+b");
    ASSERT_TRUE(f);
    // Written first with a count of 0 to reserve the 44 bytes, since the number of samples is not
    // known until the end.
    cyc_wav_header(f, 48000, 0);
    EXPECT_EQ(ftell(f), 44);
    std::vector<int16_t> samples;
    // The ramp passes the 16-bit range on purpose or not, the cast wraps it: i = 647 gives 32759
    // and i = 648 gives -32680. The vector holds the wrapped values, which are the ones compared.
    for (int i = 0; i < 1000; i++) samples.push_back((int16_t)(i * 97 - 30000));
    samples.push_back(-32768);
    samples.push_back(32767);
    for (int16_t s : samples) {
        // WAV samples are little-endian, so the bytes are split by hand instead of relying on the
        // host's order.
        uint8_t b[2] = {(uint8_t)s, (uint8_t)((uint16_t)s >> 8)};
        fwrite(b, 1, 2, f);
    }
    // Rewrites the header in place with the final count and must leave the position at the end of
    // the data: 44 + 2 * 1002 = 2048.
    cyc_wav_header(f, 48000, (uint32_t)samples.size());
    EXPECT_EQ(ftell(f), 44 + 2 * (long)samples.size());
    fclose(f);

    const char* script = R"PY(
import sys, wave, array
w = wave.open(sys.argv[1], 'rb')
print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype())
a = array.array('h', w.readframes(w.getnframes()))
if sys.byteorder == 'big': a.byteswap()
print(' '.join(map(str, a)))
)PY";
    std::string out = run_python(dir, script, "'" + path + "'");
    std::string want = "1 2 48000 " + std::to_string(samples.size()) + " NONE\n";
    for (size_t i = 0; i < samples.size(); i++) want += (i ? " " : "") + std::to_string(samples[i]);
    EXPECT_EQ(out, want + "\n");

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_file(path, &bytes));
    uint32_t riff = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | (uint32_t)bytes[7] << 24;
    uint32_t rate2 = bytes[28] | bytes[29] << 8 | bytes[30] << 16 | (uint32_t)bytes[31] << 24;
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the 2004 sample bytes. The
    // field at offset 28 is bytes per second, 48000 * 2 for mono 16-bit.
    EXPECT_EQ(riff, 36 + 2 * samples.size());
    EXPECT_EQ(rate2, 96000u);
}
