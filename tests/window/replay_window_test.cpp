// The recorder inside a real window run (hidden, offscreen video, dummy
// audio), and a recorded segment played back by the command-line host with
// --replay-exact: its hash lines equal the segment's H lines.
#include "support/fixtures.h"
#include "support/replay_files.h"
#include "support/window_spawn.h"
#include "support/tcp_client.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Path of the built command-line host. The tests skip themselves when it is not executable.
std::string cycrun() { return std::string(CYC_BINARY_DIR) + "/cycrun"; }

// Runs a shell command inside dir, so relative names in it, such as input.txt, mean files there.
// Both output files are overwritten by the next run in the same folder. The folder name stands in
// single quotes and so must not contain one.
int run(const std::string& dir, const std::string& command, std::string* out, std::string* err) {
    std::string full = "cd '" + dir + "' && " + command + " > out.txt 2> err.txt";
    int status = std::system(full.c_str());
    *out = replay_read(dir + "/out.txt");
    *err = replay_read(dir + "/err.txt");
    // system() returns a wait status, not an exit code. A shell that was ended by a signal gives
    // -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits at runs of white space; a blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// "1:A+START" style input-script buttons of a pad byte.
std::string buttons(unsigned byte) {
    // Names run from the top bit down: 0x80 is A and 0x01 is RIGHT. The byte 0x90 has bits 0x80
    // and 0x10 set and gives "A+START".
    static const char* const names[] = {"A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"};
    std::string out;
    for (int bit = 0; bit < 8; bit++)
        if (byte & (0x80u >> bit)) out += (out.empty() ? "" : "+") + std::string(names[bit]);
    // A pad with nothing pressed still needs a token, so that the script states the release.
    return out.empty() ? "-" : out;
}

// Input script of a segment: the raw pad bytes and extended words of each frame.
std::string input_script(const ReplaySegment& s) {
    std::string script;
    for (const std::string& line : s.body) {
        std::vector<std::string> w = words(line);
        // The line holds the frame and two pad bytes in hex. "I 10 90 00" becomes "10 1:A+START"
        // and "10 2:-".
        if (w[0] == "I") {
            script += w[1] + " 1:" + buttons(std::stoul(w[2], nullptr, 16)) + "\n";
            script += w[1] + " 2:" + buttons(std::stoul(w[3], nullptr, 16)) + "\n";
        } else if (w[0] == "E") {
            // Four hex words follow the frame, one per port. Bit 0 gives L and bit 1 gives R: a
            // word of 3 on the first port writes "X1: L R", and a word with neither bit writes
            // "X1:-".
            for (int port = 0; port < 4; port++) {
                unsigned word = std::stoul(w[2 + port], nullptr, 16);
                script += w[1] + " X" + std::to_string(port + 1) + ":" + (word & 1 ? " L" : "") +
                          (word & 2 ? " R" : "") + (word & 3 ? "" : "-") + "\n";
            }
        }
    }
    return script;
}

// Plays a segment back from its checkpoint with its inputs and presentation
// geometry (--replay-exact) and compares the hash lines with its H lines;
// the number of frames that matched, or -1 when the run failed.
int play_back(const std::string& dir, const ReplaySegment& s, std::string* why) {
    // Written under the name that --input uses below, since run() changes into dir first. Playing
    // another segment in the same folder replaces it.
    FILE* script = fopen((dir + "/input.txt").c_str(), "w");
    fputs(input_script(s).c_str(), script);
    fclose(script);
    std::vector<std::string> video = words(s.field("VIDEO"));
    // The geometry must be exactly four values, because they are passed on one by one, joined by
    // commas, to --replay-video.
    if (video.size() != 4u) {
        *why = "VIDEO: " + s.field("VIDEO");
        return -1;
    }
    // The number of H lines decides how many frames are played back.
    std::vector<std::string> h_lines;
    for (const std::string& line : s.body)
        if (line[0] == 'H') h_lines.push_back(line);
    // --frames takes the frame to stop at, counted from the start of the game and not from the
    // checkpoint. A segment with FIRST_FRAME 600 and 600 H lines is run to frame 1200.
    long first = std::stol(s.field("FIRST_FRAME"));
    std::string out, err;
    int code = run(dir,
                   program_copy(cycrun()) + " " + asm_image_path("window_pad") + " --headless --no-save --replay-exact --load-state '" +
                       s.path + ".state' --input input.txt --frames " + std::to_string(first + (long)h_lines.size()) +
                       " --hash-out hash.txt --replay-video " + video[0] + "," + video[1] + "," + video[2] + "," +
                       video[3],
                   &out, &err);
    if (code != 0) {
        *why = err;
        return -1;
    }
    // Proves that the state was loaded at the expected frame before hashes are compared. The
    // newline in the search keeps frame 60 from matching a report of frame 600.
    if (out.find("continuing at frame " + std::to_string(first) + "\n") == std::string::npos) {
        *why = "not continuing at frame " + std::to_string(first) + ": " + out;
        return -1;
    }
    std::istringstream hashes(replay_read(dir + "/hash.txt"));
    std::string line;
    size_t k = 0;
    // k counts the leading frames that match. The loop also ends when the hash file runs out, so a
    // playback that is too short returns a smaller number with an empty reason; the caller must
    // compare the result with the segment's length.
    for (; k < h_lines.size() && std::getline(hashes, line); k++) {
        // "F trace=T mem=M PC=.. A=.. X=.. Y=.. S=.. P=.. int=.. cycles=C hw=S" against
        // "H F M S PC A X Y S P C".
        std::vector<std::string> a = words(line), h = words(h_lines[k]);
        if (a.size() != 12u || h.size() != 11u) break;
        // Puts the H fields in the order of the hash line. trace (a[1]) and int (a[9]) are left
        // out because an H line has no such fields, and hw comes last although it is the fourth
        // word of the H line.
        std::string expect = h[1] + " mem=" + h[2] + " PC=" + h[4] + " A=" + h[5] + " X=" + h[6] + " Y=" + h[7] +
                             " S=" + h[8] + " P=" + h[9] + " cycles=" + h[10] + " hw=" + h[3];
        std::string got = a[0] + " " + a[2] + " " + a[3] + " " + a[4] + " " + a[5] + " " + a[6] + " " + a[7] + " " +
                          a[8] + " " + a[10] + " " + a[11];
        if (got != expect) {
            *why = "frame " + std::to_string(k) + ": " + got + " against " + expect;
            break;
        }
    }
    return (int)k;
}

}  // namespace

TEST(ReplayWindow, RecordedSegmentReplaysExactly) {
    if (access(cycrun().c_str(), X_OK) != 0) GTEST_SKIP() << "cycrun not built";
    std::string dir = fresh_temp_dir("replay_window");
    std::string rec = dir + "/rec";
    FILE* pad = fopen((dir + "/pad.txt").c_str(), "w");
    // Input changes fall in all three segments: frames 10 and 300, then 650 to 900, then 1250 and
    // 1400. A playback of the second one therefore depends on its recorded inputs.
    fputs("10 a start\n300 dpup\n650 dpright b\n700 -\n900 a\n1250 dpleft\n1400 -\n", pad);
    fclose(pad);
    std::string out, err;
    // The offscreen and dummy SDL drivers let the window run without a display or a sound device.
    // --exit-after ends the run, so the call returns by itself.
    int code = run(dir,
                   "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy CORVANE_NO_LAUNCHER=1 CORVANE_REPLAY_DIR=rec " +
                       program_copy(cycrun()) + " " + asm_image_path("window_pad") +
                       " --hidden --uncapped --exit-after 1500 --virtual-pad pad.txt --config config.ini",
                   &out, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(out.find("[replay] recording to " + rec + "/"), std::string::npos) << out;
    EXPECT_NE(out.find("[replay] 1500 frames in 3 segments; recording cost per frame: "), std::string::npos) << out;

    std::vector<ReplaySegment> segs = replay_segments(rec);
    ASSERT_EQ(segs.size(), 3u);
    // A segment is closed after 600 frames, so 1500 frames split into 600, 600 and 300, starting
    // at frames 0, 600 and 1200.
    int lengths[] = {600, 600, 300};
    const char* whys[] = {"start", "segment length", "segment length"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(segs[i].frames(), lengths[i]) << i;
        EXPECT_EQ(segs[i].field("WHY"), whys[i]) << i;
        EXPECT_EQ(segs[i].field("FIRST_FRAME"), std::to_string(600 * i)) << i;
        EXPECT_TRUE(replay_exists(segs[i].path + ".state")) << i;
        // A segment keeps its own copy of the configuration, which must equal the file the run
        // used.
        EXPECT_EQ(replay_read(segs[i].path + ".config.ini"), replay_read(dir + "/config.ini")) << i;
    }
    EXPECT_NE(segs[1].field("VIDEO"), "");

    // Segment 2 from its checkpoint with its inputs and presentation geometry.
    std::string why;
    // The second segment begins in the middle of the run, so it can match only if its checkpoint
    // restores the machine.
    EXPECT_EQ(play_back(dir, segs[1], &why), 600) << why;
}

namespace {

// The window host under test, driven over its TCP port.
struct DrivenWindow {
    std::string dir;
    // -1 means there is no child to end. The test sets it back to -1 once the child has been
    // reaped, so the destructor does not signal a process number that may since belong to another
    // process.
    pid_t pid = -1;
    TcpClient client;
    int id = 0;
    // Runs on an early return from a failed ASSERT too, so no window is left behind; waitpid()
    // then collects the killed child.
    ~DrivenWindow() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Sends one JSON request on a line and returns one reply line. args is pasted in as it is and
    // must start with a comma, as in ,"name":"rewind". An empty string means that sending failed
    // or no reply came.
    std::string ask(const std::string& cmd, const std::string& args = "") {
        std::string request = "{\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(++id) + args + "}\n";
        if (!client.send_text(request)) return "";
        std::vector<std::string> got = client.lines(1, nullptr, 5000);
        return got.empty() ? "" : got[0];
    }
    // The 8 skips the text "frame": with its quotes and colon, and stol() stops after the digits.
    // A reply without a frame gives -1.
    long frame() {
        std::string reply = ask("ping");
        size_t at = reply.find("\"frame\":");
        return at == std::string::npos ? -1 : std::stol(reply.substr(at + 8));
    }
    // Asks about every 20 ms, at most 1000 times, and gives up at once when a reply has no frame.
    // It returns the last frame seen, which may be short of the target or -1, so callers check the
    // result.
    long wait_frame(long target) {
        long f = frame();
        for (int i = 0; i < 1000 && f >= 0 && f < target; i++) {
            usleep(20000);
            f = frame();
        }
        return f;
    }
    // Waits until the states panel shows the given state ("states", "rewind", "closed").
    bool panel(const std::string& name) {
        for (int i = 0; i < 200; i++) {
            if (ask("state").find("\"state_panel\":\"" + name + "\"") != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }
    void key(const char* name) {
        // The request asks for two frames; the pause gives the window time to run them before the
        // next key is sent.
        ask("key", std::string(",\"name\":\"") + name + "\",\"frames\":2");
        usleep(100000);
    }
};

}  // namespace

// A recording with a slot load and a rewind resume: every segment, the
// ones that begin with a loaded state too, plays back frame for frame.
TEST(ReplayWindow, SegmentsAfterSlotLoadAndRewindReplayExactly) {
    if (access(cycrun().c_str(), X_OK) != 0) GTEST_SKIP() << "cycrun not built";
    DrivenWindow w;
    w.dir = fresh_temp_dir("replay_loads");
    std::string exe = program_in(w.dir, cycrun());
    ASSERT_FALSE(exe.empty());
    FILE* pad = fopen((w.dir + "/pad.txt").c_str(), "w");
    fputs("10 a start\n100 dpup\n200 dpright b\n260 -\n330 a\n400 dpleft\n", pad);
    fclose(pad);
    int port = tcp_free_port();
    w.pid = spawn_window_program({exe, asm_image_path("window_pad"), "--hidden", "--tcp", std::to_string(port),
                                  "--virtual-pad", w.dir + "/pad.txt", "--config", w.dir + "/config.ini",
                                  "--exit-after", "20000"},
                                 w.dir, {"CORVANE_REPLAY_DIR=" + w.dir + "/rec"});
    ASSERT_GT(w.pid, 0);
    // The child needs time to open its port, so connecting is tried for about 10 seconds. fd stays
    // negative if no try succeeds.
    for (int i = 0; i < 200 && !w.client.connect_to(port); i++) usleep(50000);
    ASSERT_GE(w.client.fd, 0) << "no server on port " << port;

    // Slot 1 at about frame 120, loaded again at about frame 240.
    ASSERT_GE(w.wait_frame(120), 120);
    w.ask("action", ",\"name\":\"state_menu\"");
    ASSERT_TRUE(w.panel("states"));
    w.key("S");
    w.key("Escape");
    ASSERT_TRUE(w.panel("closed"));
    // Read after the panel has closed, so it lies slightly after the frame that was saved.
    long saved_near = w.frame();
    // Playing on for 120 frames makes the jump back visible. If saved_near is 125, the load
    // happens past frame 245, and the frame read afterwards must be below 185.
    ASSERT_GE(w.wait_frame(saved_near + 120), saved_near + 120);
    w.ask("action", ",\"name\":\"state_menu\"");
    ASSERT_TRUE(w.panel("states"));
    w.key("Return");
    // The panel may remain open after the load; the game has to run again before its frames are
    // counted.
    if (!w.panel("closed")) w.key("Escape");
    long after_load = w.frame();
    EXPECT_LT(after_load, saved_near + 60) << "the slot load went back";

    // A rewind resume a few snapshots back.
    ASSERT_GE(w.wait_frame(after_load + 150), after_load + 150);
    w.ask("action", ",\"name\":\"rewind\"");
    ASSERT_TRUE(w.panel("rewind"));
    for (int i = 0; i < 5; i++) w.key("Left");
    w.key("Return");
    ASSERT_TRUE(w.panel("closed"));
    long after_rewind = w.frame();
    // Gives the segment that starts at the resumed state some frames to compare.
    ASSERT_GE(w.wait_frame(after_rewind + 120), after_rewind + 120);
    w.ask("quit");
    // The process must have ended before its recording is read. Polling with WNOHANG limits the
    // wait to about 10 seconds, where a blocking call could hang the test.
    for (int i = 0; i < 1000; i++) {
        int status = 0;
        if (waitpid(w.pid, &status, WNOHANG) == w.pid) {
            w.pid = -1;
            break;
        }
        usleep(10000);
    }
    ASSERT_EQ(w.pid, -1) << "the window did not close";

    std::vector<ReplaySegment> segs = replay_segments(w.dir + "/rec");
    int loads = 0;
    for (const ReplaySegment& s : segs) {
        // A rewind resume is recorded with the same reason as a slot load, hence the expected
        // count of 2.
        if (s.field("WHY") == "save state loaded") loads++;
        std::string why;
        // A failed playback returns -1 and a mismatch returns a smaller count, so equality means
        // that the whole segment matched.
        EXPECT_EQ(play_back(w.dir, s, &why), s.frames()) << s.path << " (" << s.field("WHY") << "): " << why;
    }
    EXPECT_EQ(loads, 2) << "one segment for the slot load, one for the rewind resume";
    std::error_code ec;
    // The error code overload does not throw on a failed removal, so leftover files do not fail
    // the test.
    std::filesystem::remove_all(w.dir, ec);
}
