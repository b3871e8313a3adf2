// The shared read of the chosen image: a file larger than any image is
// refused from its size without a byte read, and one file is read once
// however many readers ask while it stays the same.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include "platform/image_file.h"
#include "support/fixtures.h"

namespace {

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A sparse file of the given length: no data blocks, nothing to read back.
void make_sparse(const std::string& path, uint64_t length) {
    write_text(path, "");
    ASSERT_EQ(truncate(path.c_str(), (off_t)length), 0) << strerror(errno);
}

std::string text_of(const PlatImageBytes& b) { return std::string((const char*)b.bytes, b.size); }

}  // namespace

TEST(ImageFile, TooLargeRefusedUnreadAndOthersWithTheirReason) {
    TempFolder dir("image_file_refused");
    make_sparse(dir.file("big.nes"), 1ull << 30);
    make_sparse(dir.file("over.nes"), PLAT_IMAGE_SIZE_MAX + 1);
    const struct {
        std::string path;
        int error;
    } rows[] = {
        {dir.file("big.nes"), EFBIG},   // truncate -s 1G
        {dir.file("over.nes"), EFBIG},  // one byte past the largest image
        {dir.file("missing.nes"), ENOENT},
        {dir.path(), EISDIR},
        {"", ENOENT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const uint64_t before = plat_image_bytes_read();
        PlatImageBytes b;
        errno = 0;
        EXPECT_FALSE(plat_image_read(row.path.c_str(), &b));
        EXPECT_EQ(errno, row.error);
        EXPECT_EQ(b.bytes, nullptr);
        EXPECT_EQ(plat_image_bytes_read(), before) << "refused before reading";
        plat_image_release(&b);
    }
}

TEST(ImageFile, OneReadWhileTheFileStaysTheSame) {
    TempFolder dir("image_file_once");
    const std::string a = dir.file("a.nes"), b = dir.file("b.nes");
    write_text(a, "first image");
    write_text(b, "other image");
    wait_file_settled(a);
    wait_file_settled(b);
    const uint64_t start = plat_image_bytes_read();
    PlatImageBytes first, second;
    ASSERT_TRUE(plat_image_read(a.c_str(), &first));
    ASSERT_TRUE(plat_image_read(a.c_str(), &second));
    EXPECT_EQ(text_of(second), "first image");
    EXPECT_EQ(first.serial, second.serial);
    EXPECT_EQ(plat_image_bytes_read() - start, 11u) << "the second reader takes the first read";

    // Another file is read, and the bytes handed out earlier stay valid.
    PlatImageBytes other;
    ASSERT_TRUE(plat_image_read(b.c_str(), &other));
    EXPECT_EQ(text_of(other), "other image");
    EXPECT_EQ(text_of(first), "first image");
    EXPECT_EQ(plat_image_bytes_read() - start, 22u);

    // A file changed in place (same size, maybe in the same clock tick as
    // the read) is read again.
    write_text(b, "fresh image");
    PlatImageBytes fresh;
    ASSERT_TRUE(plat_image_read(b.c_str(), &fresh));
    EXPECT_EQ(text_of(fresh), "fresh image");
    EXPECT_NE(fresh.serial, other.serial);

    // An empty file is read (no bytes) and left to the caller to refuse.
    write_text(a, "");
    PlatImageBytes empty;
    ASSERT_TRUE(plat_image_read(a.c_str(), &empty));
    EXPECT_EQ(empty.size, 0u);
    EXPECT_NE(empty.bytes, nullptr);
    for (PlatImageBytes* p : {&first, &second, &other, &fresh, &empty}) plat_image_release(p);
}
