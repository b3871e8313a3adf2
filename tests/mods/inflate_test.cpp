// The DEFLATE decoder against zlib's encoder, and hand-made streams for every
// failure class.
#include <gtest/gtest.h>
#include <zlib.h>
#include "mods/inflate.h"
#include "support/mods/zip_builder.h"

namespace {

// The expected size is exact: a stream that ends with fewer bytes or produces more is a failure.
bool inflate_to(const Bytes& in, size_t expected, Bytes* out) { return mod_inflate(in.data(), in.size(), expected, out); }

// Fixed-code literal 0..287 written with its canonical code.
void fixed_lit(BitWriter& w, int sym) {
    // The four ranges use 8, 9, 7 and 8 bits. For example 'a' (97) becomes 0x30 + 97 = 0x91 in 8
    // bits, and end of block (256) becomes 0 in 7 bits. Symbols 286 and 287 have codes too, though
    // no valid stream uses them.
    if (sym < 144) w.code(0x30 + sym, 8);
    else if (sym < 256) w.code(0x190 + sym - 144, 9);
    else if (sym < 280) w.code(sym - 256, 7);
    else w.code(0xC0 + sym - 280, 8);
}

// A dynamic block header whose code-length code gives all 19 symbols 5 bits,
// so code-length symbol s is written as the 5-bit code s.
void dynamic_header(BitWriter& w, bool final_block, int hlit, int hdist) {
    // Header fields go through bits and Huffman codes through code, because DEFLATE packs fields
    // from the lowest bit and codes from the highest.
    w.bits(final_block, 1);
    w.bits(2, 2);
    // The parameters are real counts, while the stream stores them less their minimum: 257
    // literal/length codes are written as 0, 1 distance code as 0 and 19 code-length codes as 15.
    w.bits(hlit - 257, 5);
    w.bits(hdist - 1, 5);
    w.bits(19 - 4, 4);
    // Nineteen codes of 5 bits fill only 19 of 32 places, so the decoder has to accept an
    // incomplete code-length code.
    for (int i = 0; i < 19; i++) w.bits(5, 3);
}

struct Lengths {
    std::vector<uint8_t> lit, dist;
};
// Values 0 to 15 are plain lengths. From 16 on they are repeat commands, whose extra bits the
// caller has to write itself. The literal/length and distance lengths form one sequence.
void write_lengths(BitWriter& w, const std::vector<uint8_t>& all) {
    for (uint8_t l : all) w.code(l, 5);
}

}  // namespace

TEST(ModInflate, MatchesZlibAcrossLevelsAndStrategies) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    // A stored block holds at most 65535 bytes, so at level 0 the two largest sizes need several
    // blocks.
    for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(70000), size_t(400000)}) {
        Bytes data = mixed_data(size, (uint32_t)size);
        for (int level : {0, 1, 6, 9})
            for (int strategy : strategies) {
                Bytes packed = raw_deflate(data, level, strategy), out;
                ASSERT_TRUE(inflate_to(packed, data.size(), &out)) << size << " " << level << " " << strategy;
                ASSERT_EQ(out, data);
            }
    }
}

TEST(ModInflate, HandMadeStreams) {
    {  // empty entry: one final fixed block holding only the end-of-block code
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_lit(w, 256);
        // The stale byte shows that the decoder clears the output even when it produces nothing.
        Bytes out{1};
        EXPECT_TRUE(inflate_to(w.finish(), 0, &out));
        EXPECT_TRUE(out.empty());
    }
    {  // distance 1 after one literal repeats it; trailing bytes are ignored
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_lit(w, 'a');
        fixed_lit(w, 257);  // length 3
        // The copy reads bytes it has just written: one 'a' plus three more gives the 4 expected
        // bytes.
        w.code(0, 5);       // distance 1
        fixed_lit(w, 256);
        Bytes in = w.finish(), out;
        ASSERT_TRUE(inflate_to(in, 4, &out));
        EXPECT_EQ(out, bytes_of("aaaa"));
        in.insert(in.end(), {0xFF, 0x00, 0x12});
        ASSERT_TRUE(inflate_to(in, 4, &out));
        EXPECT_EQ(out, bytes_of("aaaa"));
    }
    {  // a stored block followed by a dynamic one
        BitWriter w;
        w.bits(0, 1);
        w.bits(0, 2);
        // finish ends on a whole byte, which is where the stored block's length field has to
        // begin.
        Bytes in = w.finish();
        // Length 2 and its complement 0xFFFD, both low byte first, then the two bytes.
        in.insert(in.end(), {2, 0, 0xFD, 0xFF, 'h', 'i'});
        BitWriter d;
        // 257 literal/length lengths followed by one distance length. Among codes of equal length
        // the lower symbol comes first, so '!' gets 0 and end of block gets 1.
        std::vector<uint8_t> lens(257 + 1, 0);
        lens['!'] = 1;
        lens[256] = 1;
        lens[257] = 1;  // the one distance code
        dynamic_header(d, true, 257, 1);
        write_lengths(d, lens);
        d.code(0, 1);  // '!'
        d.code(1, 1);  // end of block
        Bytes tail = d.finish();
        in.insert(in.end(), tail.begin(), tail.end());
        Bytes out;
        ASSERT_TRUE(inflate_to(in, 3, &out));
        EXPECT_EQ(out, bytes_of("hi!"));
    }
}

TEST(ModInflate, FailureClasses) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t expected;
    };
    std::vector<Case> cases;
    auto fixed = [](std::initializer_list<int> syms, bool final_block = true) {
        BitWriter w;
        w.bits(final_block, 1);
        w.bits(1, 2);
        for (int s : syms) fixed_lit(w, s);
        return w.finish();
    };
    // Twelve bytes when whole; the case below drops the last byte of the stream.
    Bytes abc = raw_deflate(bytes_of("abcabcabcabc"), 9);
    cases.push_back({"empty input", {}, 0});
    cases.push_back({"truncated zlib stream", Bytes(abc.begin(), abc.end() - 1), 12});
    // The low three bits are all set: a final block of type 3, which DEFLATE reserves.
    cases.push_back({"reserved block type", {0x07}, 0});
    cases.push_back({"stored NLEN not the complement", {0x01, 0x01, 0x00, 0x00, 0x00, 'x'}, 1});
    cases.push_back({"stored block past expected size", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'x', 'y'}, 1});
    cases.push_back({"stored block short of data", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'x', 'y'}, 3});
    // This stream and the next are the same and give two bytes; only the expected size differs.
    cases.push_back({"one byte fewer than expected", fixed({'a', 'b', 256}), 3});
    cases.push_back({"one byte more than expected", fixed({'a', 'b', 256}), 1});
    // The output is already complete here, so a decoder that stopped on size alone would accept a
    // stream without a final block.
    cases.push_back({"no final block", fixed({'a', 256}, false), 1});
    cases.push_back({"literal/length symbol 286", fixed({'a', 286}), 1});
    cases.push_back({"literal/length symbol 287", fixed({'a', 287}), 1});
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_lit(w, 'a');
        fixed_lit(w, 257);
        // Distance symbols 30 and 31 have fixed codes but no meaning in DEFLATE.
        w.code(30, 5);
        cases.push_back({"distance symbol 30", w.finish(), 4});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_lit(w, 'a');
        fixed_lit(w, 257);
        w.code(1, 5);  // distance 2 with one byte of output
        fixed_lit(w, 256);
        cases.push_back({"distance before the start", w.finish(), 4});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        fixed_lit(w, 'a');
        // One literal plus four copied bytes would make 5, one more than the 4 expected.
        fixed_lit(w, 258);  // length 4 where only 3 fit
        w.code(0, 5);
        fixed_lit(w, 256);
        cases.push_back({"match past expected size", w.finish(), 4});
    }
    // After the lengths come the one-bit codes 0 and 1. With length 1 for 'a' and 256 they read as
    // 'a' and end of block, so a refusal has to come from the tables.
    auto dynamic = [](std::vector<uint8_t> seq, int hlit, int hdist) {
        BitWriter w;
        dynamic_header(w, true, hlit, hdist);
        write_lengths(w, seq);
        w.code(0, 1);
        w.code(1, 1);
        return w.finish();
    };
    {
        // Entry 257, the only distance length, stays 0 while the literal part is valid.
        std::vector<uint8_t> lens(258, 0);
        lens['a'] = 1;
        lens[256] = 1;
        cases.push_back({"all distance lengths zero", dynamic(lens, 257, 1), 1});
    }
    {
        // Symbol 16 repeats the length before it, and here it comes first.
        std::vector<uint8_t> seq{16, 0};
        cases.push_back({"repeat without previous length", dynamic(seq, 257, 1), 1});
    }
    {
        // Four codes of one bit are claimed where only two exist.
        std::vector<uint8_t> lens(258, 0);
        lens['a'] = 1;
        lens['b'] = 1;
        lens['c'] = 1;
        lens[256] = 1;
        lens[257] = 1;
        cases.push_back({"over-subscribed lengths", dynamic(lens, 257, 1), 1});
    }
    {
        BitWriter w;
        dynamic_header(w, true, 257, 1);
        for (int i = 0; i < 23; i++) {  // 23 x 11 zeros = 253, then 18 runs past 258
            w.code(18, 5);
            w.bits(0, 7);
        }
        // The 24th run would reach 24 x 11 = 264 entries, while the header announced 257 + 1 =
        // 258.
        w.code(18, 5);
        w.bits(0, 7);
        cases.push_back({"zero repeat past the end", w.finish(), 1});
    }
    {
        BitWriter w;  // all 19 code-length code lengths 0
        w.bits(1, 1);
        w.bits(2, 2);
        w.bits(0, 5);
        w.bits(0, 5);
        w.bits(15, 4);
        for (int i = 0; i < 19; i++) w.bits(0, 3);
        cases.push_back({"empty code-length table", w.finish(), 1});
    }
    {
        // A single-code table (code 0): the bit 1 matches nothing within 15 bits.
        std::vector<uint8_t> lens(258, 0);
        lens[256] = 1;
        lens[257] = 1;
        BitWriter w;
        dynamic_header(w, true, 257, 1);
        write_lengths(w, lens);
        // Sixteen bits are more than the longest code, so the failure is a missing match and not
        // the end of input.
        w.bits(0xFFFF, 16);
        cases.push_back({"unmatched code", w.finish(), 0});
    }
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_FALSE(inflate_to(c.stream, c.expected, &out)) << c.what;
    }
}

TEST(ModInflate, HuffmanTables) {
    ModHuffTable t;
    // In order: three one-bit codes where two fit, a lone one-bit code, no code at all, and a
    // length above the maximum of 15. Only the lone code is accepted.
    const uint8_t over[3] = {1, 1, 1}, incomplete[2] = {1, 0}, zeros[4] = {}, too_long[1] = {16};
    EXPECT_FALSE(mod_huff_build(over, 3, &t));
    EXPECT_TRUE(mod_huff_build(incomplete, 2, &t));
    EXPECT_FALSE(mod_huff_build(zeros, 4, &t));
    EXPECT_FALSE(mod_huff_build(too_long, 1, &t));
    // Canonical order: (length, symbol).
    const uint8_t lens[5] = {3, 3, 3, 3, 1};  // symbol 4 gets '0', others 100..111
    ASSERT_TRUE(mod_huff_build(lens, 5, &t));
    BitWriter w;
    // 101 is the second of the codes 100 to 111 and so belongs to symbol 1. The next decode
    // continues at the following bit and finds symbol 4.
    w.code(0b101, 3);
    w.code(0, 1);
    Bytes in = w.finish();
    ModBitReader br{in.data(), in.data() + in.size(), 0, 0};
    int sym;
    ASSERT_TRUE(mod_huff_decode(&br, t, &sym));
    EXPECT_EQ(sym, 1);
    ASSERT_TRUE(mod_huff_decode(&br, t, &sym));
    EXPECT_EQ(sym, 4);
}

// A tiny stream that declares a huge entry: the output is reserved, never
// filled up front, so a failed decode holds only what the stream produced.
TEST(ModInflate, DeclaredSizeIsReservedNotFilled) {
    Bytes packed = raw_deflate(bytes_of("abc")), out;
    Bytes cut(packed.begin(), packed.end() - 1);  // ends inside the block
    // 200u << 20 asks for 209715200 bytes, far more than this short stream can give.
    EXPECT_FALSE(inflate_to(cut, 200u << 20, &out));
    EXPECT_LE(out.size(), 3u);
    // Reuses the output of the failed call, so leftovers from it would show in the comparison.
    EXPECT_TRUE(inflate_to(packed, 3, &out));
    EXPECT_EQ(out, bytes_of("abc"));
}
