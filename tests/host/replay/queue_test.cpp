// Replay writer queue and thread: records become segment, checkpoint and
// sidecar files; the ring wraps without losing bytes; refusals set the
// first error only; the folder choice skips unusable candidates.
#include "host/replay/internal.h"
#include "support/fixtures.h"
#include "support/replay_files.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Owns one queue and, once start() is called, the writer thread that empties it. A test may push
// before start() or never start the thread at all, which leaves the queue without a consumer.
// result stays -1 until the thread function returns, so a 0 or 1 from finish() shows that the
// writer ran to its end.
struct QueueRun {
    CycReplayQueue* q = cyc_replay_queue_create();
    int result = -1;
    std::thread thread;
    void start() {
        thread = std::thread([this] { result = cyc_replay_writer_thread(q); });
    }
    // The stop request has to come before the join, which would otherwise wait for a writer that
    // still expects records. The join also orders the thread's write of result before the read
    // here. A second call, such as the destructor's, finds no joinable thread and returns the
    // stored value.
    int finish() {
        cyc_replay_queue_request_stop(q);
        if (thread.joinable()) thread.join();
        return result;
    }
    // Joins before destroying, because the writer uses q until it returns, and because destroying
    // a joinable std::thread ends the process. This also covers a test that an ASSERT leaves
    // early.
    ~QueueRun() {
        finish();
        cyc_replay_queue_destroy(q);
    }
};

// Builds the fixed-size open record: three name fields of CYC_REPLAY_NAME_BYTES each, then the
// header text at CYC_REPLAY_HEADER_OFFSET. The zero fill is what ends each string, so a name has
// to be shorter than its field. An empty config or mods name leaves its field all zero.
std::vector<uint8_t> open_record(const std::string& name, const std::string& config, const std::string& mods,
                                 const std::string& header) {
    std::vector<uint8_t> r(CYC_REPLAY_OPEN_BYTES, 0);
    memcpy(r.data(), name.c_str(), name.size());
    memcpy(r.data() + CYC_REPLAY_NAME_BYTES, config.c_str(), config.size());
    memcpy(r.data() + 2 * CYC_REPLAY_NAME_BYTES, mods.c_str(), mods.size());
    memcpy(r.data() + CYC_REPLAY_HEADER_OFFSET, header.c_str(), header.size());
    return r;
}

// The length comes from the string object and not from a terminator, so the zero padding inside a
// checkpoint record is passed on whole.
bool push(CycReplayQueue* q, uint32_t kind, const std::string& bytes) {
    return cyc_replay_queue_push(q, kind, bytes.data(), (uint32_t)bytes.size());
}

}  // namespace

TEST(ReplayQueue, RecordsBecomeSegmentCheckpointAndSidecarFiles) {
    std::string dir = fresh_temp_dir("replay_queue");
    std::string seg = dir + "/s-000001.cycreplay";
    write_text_file(dir + "/config.ini", "[Video]\nWindowScale = 3\n");
    write_text_file(dir + "/old.txt", "x");
    QueueRun run;
    run.start();
    std::vector<uint8_t> open = open_record(seg, dir + "/config.ini", dir + "/absent.toml", "CYCREPLAY 2\nBEGIN\n");
    ASSERT_TRUE(cyc_replay_queue_push(run.q, CYC_REPLAY_OPEN, open.data(), (uint32_t)open.size()));
    // A checkpoint record is a zero-padded name field followed by the image. The name is the
    // segment's own; the writer adds ".state" and stores just the 14 bytes after the field.
    std::string image = std::string(CYC_REPLAY_NAME_BYTES, '\0') + "CYCSTATE-image";
    memcpy(image.data(), seg.c_str(), seg.size());
    ASSERT_TRUE(push(run.q, CYC_REPLAY_CHECKPOINT, image));
    ASSERT_TRUE(push(run.q, CYC_REPLAY_TEXT, "I 0 00\n"));
    ASSERT_TRUE(push(run.q, CYC_REPLAY_TEXT, "H 0 1\n"));
    ASSERT_TRUE(push(run.q, CYC_REPLAY_DELETE, dir + "/old.txt"));
    ASSERT_TRUE(push(run.q, CYC_REPLAY_DELETE, dir + "/never-there.txt"));  // already gone: fine
    ASSERT_TRUE(push(run.q, CYC_REPLAY_CLOSE, ""));
    // The files can be read after this point because finish() has joined the writer. The 0 also
    // shows that records queued before the stop request are still carried out.
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(cyc_replay_queue_error(run.q), 0);
    EXPECT_EQ(replay_read(seg), "CYCREPLAY 2\nBEGIN\nI 0 00\nH 0 1\n");
    EXPECT_EQ(replay_read(seg + ".state"), "CYCSTATE-image");
    EXPECT_EQ(replay_read(seg + ".config.ini"), "[Video]\nWindowScale = 3\n");
    EXPECT_FALSE(replay_exists(seg + ".mods.toml")) << "a missing mod selection gives no sidecar";
    EXPECT_FALSE(replay_exists(dir + "/old.txt"));
    // This is a lower bound because the real peak depends on how far the thread lags behind. The
    // open record alone must have filled this much of the ring.
    EXPECT_GE(cyc_replay_queue_peak(run.q), (uint32_t)CYC_REPLAY_OPEN_BYTES);
}

TEST(ReplayQueue, RingWrapsWithoutLosingBytes) {
    std::string dir = fresh_temp_dir("replay_wrap");
    std::string seg = dir + "/w.cycreplay";
    QueueRun run;
    run.start();
    std::vector<uint8_t> open = open_record(seg, "", "", "HEAD\n");
    ASSERT_TRUE(cyc_replay_queue_push(run.q, CYC_REPLAY_OPEN, open.data(), (uint32_t)open.size()));
    // Records of 3 MiB less a little, 13 of them: the ring wraps twice, and
    // headers and payloads are cut at its end at changing offsets.
    std::string expected = "HEAD\n";
    for (int i = 0; i < 13; i++) {
        // The lengths fall from 3145728 to 3136404 bytes and add up to 40833858, which is more
        // than twice 16 MiB but less than three times. The letter runs from 'a' to 'm', so a lost,
        // repeated or swapped stretch changes the text.
        std::string piece(3 * 1024 * 1024 - 777 * i, (char)('a' + i));
        piece[0] = '<';
        piece.back() = '>';
        // The next piece waits until the writer has read everything published, so a push cannot
        // fail just because the ring is full. The deadline keeps a stuck writer from holding this
        // loop forever.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run.q->read.load() != run.q->published.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(push(run.q, CYC_REPLAY_TEXT, piece)) << i;
        expected += piece;
    }
    ASSERT_TRUE(push(run.q, CYC_REPLAY_CLOSE, ""));
    EXPECT_EQ(run.finish(), 0);
    std::string got = replay_read(seg);
    ASSERT_EQ(got.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of about 40 MB.
    EXPECT_TRUE(got == expected);
}

TEST(ReplayQueue, RefusalsKeepTheFirstError) {
    // Oversized: size + 8 reaching 8 MiB.
    {
        QueueRun run;
        // With 8 bytes added, 8388600 reaches the limit of 8388608 and is refused, while 8388599
        // is taken. The ring is not the cause: after the first record 16777215 - 8388607 = 8388608
        // bytes are free, just enough for the second.
        std::string big(CYC_REPLAY_RECORD_LIMIT - 8, 'x');
        EXPECT_TRUE(push(run.q, CYC_REPLAY_TEXT, big.substr(0, big.size() - 1)));
        EXPECT_FALSE(push(run.q, CYC_REPLAY_TEXT, big));
        EXPECT_EQ(cyc_replay_queue_error(run.q), CYC_REPLAY_INVALID);
    }
    // Full: no consumer; 16 MiB less one byte holds three records of 4 MiB + 8, not a fourth.
    {
        QueueRun run;
        std::string piece(4 * 1024 * 1024, 'y');
        // Three records take 3 * 4194312 = 12582936 bytes and leave 4194279, which is 33 too few
        // for a fourth. The bound of 10 ends the loop even if pushes were never refused.
        int accepted = 0;
        while (accepted < 10 && push(run.q, CYC_REPLAY_TEXT, piece)) accepted++;
        EXPECT_EQ(accepted, 3);
        EXPECT_EQ(cyc_replay_queue_error(run.q), CYC_REPLAY_FULL);
        EXPECT_FALSE(push(run.q, CYC_REPLAY_TEXT, "z")) << "nothing is accepted after an error";
        // Taken alone this record would be refused as CYC_REPLAY_INVALID, so it would show up if a
        // later cause replaced the first.
        EXPECT_FALSE(push(run.q, CYC_REPLAY_TEXT, std::string(CYC_REPLAY_RECORD_LIMIT, 'z')));
        EXPECT_EQ(cyc_replay_queue_error(run.q), CYC_REPLAY_FULL) << "the first cause stays";
    }
    // Records the thread cannot carry out end it with error 3.
    struct Row {
        const char* what;
        uint32_t kind;
        std::string bytes;
    } rows[] = {
        {"text without an open segment", CYC_REPLAY_TEXT, "H 1\n"},
        {"unknown kind", 9, "?"},
        {"open record of the wrong size", CYC_REPLAY_OPEN, std::string(100, 'a')},
        {"delete name too long", CYC_REPLAY_DELETE, std::string(1400, 'n')},
        {"checkpoint shorter than its name", CYC_REPLAY_CHECKPOINT, "x"},
        {"segment in a missing folder", CYC_REPLAY_CHECKPOINT,
         "/nonexistent-dir/s" + std::string(CYC_REPLAY_NAME_BYTES, '\0')},
    };
    for (const Row& r : rows) {
        QueueRun run;
        // The push must succeed even for these records: the queue looks at size and room, and it
        // is the writer that rejects the contents. That is why the failure appears in the thread's
        // result and not here.
        ASSERT_TRUE(push(run.q, r.kind, r.bytes)) << r.what;
        run.start();
        EXPECT_EQ(run.finish(), 1) << r.what;
        EXPECT_EQ(cyc_replay_queue_error(run.q), CYC_REPLAY_WRITE_FAILED) << r.what;
    }
}

// Links planted at a segment's names are removed or replaced, never
// written through; a checkpoint that cannot be written leaves no cut file
// and drops its segment.
TEST(ReplayQueue, PlantedLinksAndAFailedCheckpoint) {
    std::string dir = fresh_temp_dir("replay_links");
    std::string seg = dir + "/s-000001.cycreplay", elsewhere = dir + "/elsewhere";
    write_text_file(elsewhere, "precious");
    write_text_file(dir + "/config.ini", "[Video]\n");
    for (const char* suffix : {"", ".state", ".config.ini"})
        ASSERT_EQ(symlink(elsewhere.c_str(), (seg + suffix).c_str()), 0) << suffix;
    std::string image = std::string(CYC_REPLAY_NAME_BYTES, '\0') + "CYCSTATE-image";
    memcpy(image.data(), seg.c_str(), seg.size());
    {
        QueueRun run;
        run.start();
        std::vector<uint8_t> open = open_record(seg, dir + "/config.ini", "", "CYCREPLAY 2\n");
        ASSERT_TRUE(cyc_replay_queue_push(run.q, CYC_REPLAY_OPEN, open.data(), (uint32_t)open.size()));
        ASSERT_TRUE(push(run.q, CYC_REPLAY_CHECKPOINT, image));
        ASSERT_TRUE(push(run.q, CYC_REPLAY_CLOSE, ""));
        EXPECT_EQ(run.finish(), 0);
    }
    // These reads work together. Had a link survived, reading through it would give the text of
    // elsewhere, and had one been written through, "precious" would be gone.
    EXPECT_EQ(replay_read(elsewhere), "precious");
    EXPECT_EQ(replay_read(seg), "CYCREPLAY 2\n");
    EXPECT_EQ(replay_read(seg + ".config.ini"), "[Video]\n");

    // The checkpoint's name is a folder: no checkpoint, and the segment goes.
    std::string seg2 = dir + "/s-000002.cycreplay";
    // A folder can be neither unlinked nor opened for writing as a file, so the writer cannot
    // clear this name the way it clears a link.
    ASSERT_EQ(mkdir((seg2 + ".state").c_str(), 0700), 0);
    // seg2 is as long as seg, so the copy covers the earlier name completely and the zero padding
    // still ends it.
    memcpy(image.data(), seg2.c_str(), seg2.size());
    testing::internal::CaptureStderr();
    {
        QueueRun run;
        run.start();
        std::vector<uint8_t> open = open_record(seg2, dir + "/config.ini", "", "CYCREPLAY 2\n");
        ASSERT_TRUE(cyc_replay_queue_push(run.q, CYC_REPLAY_OPEN, open.data(), (uint32_t)open.size()));
        ASSERT_TRUE(push(run.q, CYC_REPLAY_CHECKPOINT, image));
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(cyc_replay_queue_error(run.q), CYC_REPLAY_WRITE_FAILED);
    }
    // Read after the thread has been joined, so the writer's message is complete.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[replay] cannot write the checkpoint " + seg2 + ".state: segment " + seg2 + " dropped\n");
    EXPECT_FALSE(replay_exists(seg2));
    EXPECT_FALSE(replay_exists(seg2 + ".config.ini"));
}

// An empty or missing source counts as success and creates no target, which is what lets an open
// record go without a config or mods file. A target that cannot be created is a failure.
TEST(ReplayQueue, CopyFile) {
    std::string dir = fresh_temp_dir("replay_copy");
    std::string text(20000, 'q');
    write_text_file(dir + "/a", text);
    EXPECT_TRUE(cyc_replay_copy_file((dir + "/a").c_str(), (dir + "/b").c_str()));
    EXPECT_EQ(replay_read(dir + "/b"), text);
    EXPECT_TRUE(cyc_replay_copy_file("", (dir + "/c").c_str()));
    EXPECT_TRUE(cyc_replay_copy_file((dir + "/missing").c_str(), (dir + "/c").c_str()));
    EXPECT_FALSE(replay_exists(dir + "/c"));
    EXPECT_FALSE(cyc_replay_copy_file((dir + "/a").c_str(), (dir + "/no/such/dir").c_str()));
}

TEST(ReplayFolder, SkipsUnusableCandidates) {
    std::string dir = fresh_temp_dir("replay_folder");
    write_text_file(dir + "/file", "");
    std::string diag = dir + "/diag";
    setenv("CORVANE_DIAGNOSTICS_DIR", diag.c_str(), 1);
    char out[1300];
    struct Row {
        const char* what;
        std::string replay_dir;
    } rows[] = {
        {"a folder below a plain file cannot be made", dir + "/file/sub"},
        {"longer than 1100 characters", dir + "/" + std::string(1100, 'l')},
        {"empty", ""},
    };
    // Each row makes the replay folder unusable for a different reason, so the choice has to fall
    // through to the diagnostics folder, which the test has not created itself.
    for (const Row& r : rows) {
        setenv("CORVANE_REPLAY_DIR", r.replay_dir.c_str(), 1);
        ASSERT_TRUE(cyc_replay_choose_folder(out, sizeof out)) << r.what;
        EXPECT_EQ(std::string(out), diag) << r.what;
    }
    // A usable replay folder wins, given relative and made absolute.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("CORVANE_REPLAY_DIR", "rel//", 1);
    bool chosen = cyc_replay_choose_folder(out, sizeof out);
    // The working directory belongs to the whole process, so it is restored before chosen is
    // checked; a failed assertion would otherwise leave later tests in the temporary folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(chosen);
    // "rel//" loses both slashes and gains the working directory in front.
    EXPECT_EQ(std::string(out), dir + "/rel");
    EXPECT_FALSE(replay_exists(dir + "/rel/.cyc-replay-" + std::to_string(getpid()))) << "probe removed";
    unsetenv("CORVANE_REPLAY_DIR");
    unsetenv("CORVANE_DIAGNOSTICS_DIR");
}
