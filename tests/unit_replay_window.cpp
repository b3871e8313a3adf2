// The recorder inside a real window run (hidden, offscreen video, dummy
// audio), and a recorded segment played back by the command-line host with
// --replay-exact: its hash lines equal the segment's H lines.
#include "support/fixtures.h"
#include "support/replay_files.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string cycrun() { return std::string(CYC_BINARY_DIR) + "/cycrun"; }

// The command runs in a shell that first changes to dir, so relative names such as pad.txt, rec
// and config.ini mean files in dir. Both output streams go to files there and are read back after
// the command has ended. A second call overwrites the first call's out.txt and err.txt, so a test
// must check out and err before it calls run again.
int run(const std::string& dir, const std::string& command, std::string* out, std::string* err) {
    std::string full = "cd '" + dir + "' && " + command + " > out.txt 2> err.txt";
    int status = std::system(full.c_str());
    *out = replay_read(dir + "/out.txt");
    *err = replay_read(dir + "/err.txt");
    // std::system returns a wait status, not an exit code. A status that is no normal exit becomes
    // -1, so it can't pass for the 0 the test asks for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs of white space count as one separator, and an empty line gives an empty vector, so a caller
// that indexes the result needs a line with enough words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// "1:A+START" style input-script buttons of a pad byte.
std::string buttons(unsigned byte) {
    // The order follows the pad byte from its top bit down: 0x80 is A and 0x01 is RIGHT.
    static const char* const names[] = {"A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"};
    std::string out;
    // Example: 0x90 has bits 0x80 and 0x10, which are entries 0 and 3, and gives "A+START". A zero
    // byte leaves out empty and becomes "-".
    for (int bit = 0; bit < 8; bit++)
        if (byte & (0x80u >> bit)) out += (out.empty() ? "" : "+") + std::string(names[bit]);
    return out.empty() ? "-" : out;
}

// Input script of a segment: the raw pad bytes and extended words of each frame.
std::string input_script(const ReplaySegment& s) {
    std::string script;
    for (const std::string& line : s.body) {
        std::vector<std::string> w = words(line);
        if (w[0] == "I") {
            script += w[1] + " 1:" + buttons(std::stoul(w[2], nullptr, 16)) + "\n";
            script += w[1] + " 2:" + buttons(std::stoul(w[3], nullptr, 16)) + "\n";
        } else if (w[0] == "E") {
            // An E line has four hex words after the frame, one per port. Bit 0 writes L and bit 1
            // writes R: word 3 on the first port gives "X1: L R", word 0 gives "X1:-".
            for (int port = 0; port < 4; port++) {
                unsigned word = std::stoul(w[2 + port], nullptr, 16);
                script += w[1] + " X" + std::to_string(port + 1) + ":" + (word & 1 ? " L" : "") +
                          (word & 2 ? " R" : "") + (word & 3 ? "" : "-") + "\n";
            }
        }
    }
    return script;
}

}  // namespace

TEST(ReplayWindow, RecordedSegmentReplaysExactly) {
    if (access(cycrun().c_str(), X_OK) != 0) GTEST_SKIP() << "cycrun not built";
    std::string dir = fresh_temp_dir("replay_window");
    std::string rec = dir + "/rec";
    FILE* pad = fopen((dir + "/pad.txt").c_str(), "w");
    // The changes at 650, 700 and 900 fall into the second segment, so the replay below has
    // changing input to reproduce.
    fputs("10 a start\n300 dpup\n650 dpright b\n700 -\n900 a\n1250 dpleft\n1400 -\n", pad);
    fclose(pad);
    std::string out, err;
    int code = run(dir,
                   "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy CORVANE_NO_LAUNCHER=1 CORVANE_REPLAY_DIR=rec " +
                       cycrun() + " " + asm_image_path("window_pad") +
                       " --hidden --uncapped --exit-after 1500 --virtual-pad pad.txt --config config.ini",
                   &out, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(out.find("[replay] recording to " + rec + "/"), std::string::npos) << out;
    EXPECT_NE(out.find("[replay] 1500 frames in 3 segments; recording cost per frame: "), std::string::npos) << out;

    std::vector<ReplaySegment> segs = replay_segments(rec);
    ASSERT_EQ(segs.size(), 3u);
    // 1500 frames cut at 600 give 600, 600 and a rest of 300, starting at frames 0, 600 and 1200.
    int lengths[] = {600, 600, 300};
    const char* whys[] = {"start", "segment length", "segment length"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(segs[i].frames(), lengths[i]) << i;
        EXPECT_EQ(segs[i].field("WHY"), whys[i]) << i;
        EXPECT_EQ(segs[i].field("FIRST_FRAME"), std::to_string(600 * i)) << i;
        EXPECT_TRUE(replay_exists(segs[i].path + ".state")) << i;
        EXPECT_EQ(replay_read(segs[i].path + ".config.ini"), replay_read(dir + "/config.ini")) << i;
    }
    EXPECT_NE(segs[1].field("VIDEO"), "");

    // Segment 2 from its checkpoint with its inputs and presentation geometry.
    const ReplaySegment& s = segs[1];
    FILE* script = fopen((dir + "/input.txt").c_str(), "w");
    fputs(input_script(s).c_str(), script);
    fclose(script);
    std::vector<std::string> video = words(s.field("VIDEO"));
    // The four words are joined with commas for --replay-video below, so their number must be
    // certain before they are indexed.
    ASSERT_EQ(video.size(), 4u);
    code = run(dir,
               cycrun() + " " + asm_image_path("window_pad") + " --headless --no-save --replay-exact --load-state '" +
                   s.path + ".state' --input input.txt --frames 1200 --hash-out hash.txt --replay-video " + video[0] +
                   "," + video[1] + "," + video[2] + "," + video[3],
               &out, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(out.find("continuing at frame 600\n"), std::string::npos) << out;

    std::istringstream hashes(replay_read(dir + "/hash.txt"));
    std::vector<std::string> h_lines;
    for (const std::string& line : s.body)
        if (line[0] == 'H') h_lines.push_back(line);
    std::string line;
    size_t k = 0;
    // k counts hash lines and stays in scope after the loop, where it is compared with the full
    // 600. Without that check a hash file that ends early would pass.
    for (; std::getline(hashes, line); k++) {
        ASSERT_LT(k, h_lines.size());
        // "F trace=T mem=M PC=.. A=.. X=.. Y=.. S=.. P=.. int=.. cycles=C hw=S" against
        // "H F M S PC A X Y S P C".
        std::vector<std::string> a = words(line), h = words(h_lines[k]);
        ASSERT_EQ(a.size(), 12u) << line;
        ASSERT_EQ(h.size(), 11u) << h_lines[k];
        // The H line has no trace or int value, so got leaves out a[1] and a[9]. h[3] comes last
        // here because the hash file prints hw at the end of its line.
        std::string expect = h[1] + " mem=" + h[2] + " PC=" + h[4] + " A=" + h[5] + " X=" + h[6] + " Y=" + h[7] +
                             " S=" + h[8] + " P=" + h[9] + " cycles=" + h[10] + " hw=" + h[3];
        std::string got = a[0] + " " + a[2] + " " + a[3] + " " + a[4] + " " + a[5] + " " + a[6] + " " + a[7] + " " +
                          a[8] + " " + a[10] + " " + a[11];
        ASSERT_EQ(got, expect) << "frame " << k;
    }
    // --frames 1200 counts from power-on, not from the checkpoint: 1200 less the 600 frames
    // already in the state leaves 600 lines.
    EXPECT_EQ(k, 600u);
}
