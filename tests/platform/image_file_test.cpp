// The shared read of the chosen image: a file larger than any image is
// refused from its size without a byte read, one file is read once however
// many readers ask while it stays the same, and the launcher's choice holds
// its bytes until the next choice.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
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

// A file counts as unchanged by its times only when its change time lies
// more than 2 s before the read began: on file systems with whole-second
// (FAT: 2 s) times a same-size rewrite in that step leaves every field equal.
TEST(ImageFile, TimesProveNothingWithinTheCoarsestStep) {
    const struct {
        const char* what;
        timespec changed, began;
        bool settled;
    } rows[] = {
        {"changed long before", {100, 0}, {110, 0}, true},
        {"just past the step", {100, 0}, {102, 1}, true},
        {"exactly one step", {100, 0}, {102, 0}, false},
        {"whole-second time, read 0.9 s into that second", {100, 0}, {100, 900000000}, false},
        {"whole-second time, read in the next second", {100, 0}, {101, 500000000}, false},
        {"changed after the read began (clock step back)", {105, 0}, {100, 0}, false},
    };
    for (const auto& row : rows) EXPECT_EQ(plat_image_time_settled(row.changed, row.began), row.settled) << row.what;
}

// The launcher's choice: its bytes answer every later read of that path,
// also after the file was rewritten in place (times put back) or removed,
// until the next choice reads the file again.
TEST(ImageFile, ChosenBytesStandUntilTheNextChoice) {
    TempFolder dir("image_file_choice");
    const std::string a = dir.file("a.nes"), b = dir.file("b.nes");
    write_text(a, "first image");
    write_text(b, "other image");
    struct stat before;
    ASSERT_EQ(stat(a.c_str(), &before), 0);
    PlatImageBytes chosen;
    ASSERT_TRUE(plat_image_choose(a.c_str(), &chosen));
    EXPECT_EQ(text_of(chosen), "first image");
    EXPECT_EQ(plat_image_chosen_serial(a.c_str()), chosen.serial);
    EXPECT_EQ(plat_image_chosen_serial(b.c_str()), 0u);

    // Rewritten in place with the same size, times put back (touch -r).
    write_text(a, "zero image!");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    PlatImageBytes later, other;
    ASSERT_TRUE(plat_image_read(a.c_str(), &later));
    EXPECT_EQ(text_of(later), "first image");
    EXPECT_EQ(later.serial, chosen.serial);
    ASSERT_TRUE(plat_image_read(b.c_str(), &other));  // other files are read as they are
    EXPECT_EQ(text_of(other), "other image");
    unlink(a.c_str());
    PlatImageBytes gone;
    ASSERT_TRUE(plat_image_read(a.c_str(), &gone));
    EXPECT_EQ(text_of(gone), "first image");

    // The next choice reads the file again; a failed one leaves none.
    write_text(a, "zero image!");
    PlatImageBytes again;
    ASSERT_TRUE(plat_image_choose(a.c_str(), &again));
    EXPECT_EQ(text_of(again), "zero image!");
    EXPECT_NE(again.serial, chosen.serial);
    PlatImageBytes none;
    errno = 0;
    EXPECT_FALSE(plat_image_choose(dir.file("missing.nes").c_str(), &none));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(plat_image_chosen_serial(a.c_str()), 0u);
    write_text(a, "third image");
    PlatImageBytes fresh;
    ASSERT_TRUE(plat_image_read(a.c_str(), &fresh));
    EXPECT_EQ(text_of(fresh), "third image");
    plat_image_choice_clear();
    for (PlatImageBytes* p : {&chosen, &later, &other, &gone, &again, &none, &fresh}) plat_image_release(p);
}
