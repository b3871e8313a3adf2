// The window host's TCP commands against a running cycrun window (offscreen
// video, dummy audio) on a loopback port the test picks: every command's
// reply and refusals, the deferred window screenshot, and quit.
#include "support/tcp_client.h"
#include "support/fixtures.h"
#include "support/window_spawn.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// Each test gets its own window process, folder, port and connection. SetUp starts the program and
// connects, the tests talk to it through ask(), and TearDown ends whatever is still running before
// it deletes the folder. Tests can therefore quit the window or leave it in any state without
// touching the next one.
class TcpCommands : public testing::Test {
protected:
    // -1 means there is no process to wait for. exited() puts it back to -1 after reaping, so
    // TearDown never waits for or kills an id that may already belong to another process.
    pid_t pid = -1;
    int port = 0;
    std::string dir, rom;
    TcpClient client;

    void SetUp() override {
        dir = fresh_temp_dir("tcp_commands");
        port = tcp_free_port();
        // From the test folder: its mods and saves folders stay there.
        std::string exe = program_in(dir, std::string(CYC_BINARY_DIR) + "/cycrun");
        ASSERT_FALSE(exe.empty());
        // A copy of the image, so that a faulty write can only reach this folder.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(asm_image_path("window_pad"), &bytes));
        rom = dir + "/window_pad.nes";
        FILE* f = fopen(rom.c_str(), "wb");
        // The byte count is compared as well, since a half-written image would make later failures
        // hard to explain.
        ASSERT_TRUE(f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        fclose(f);
        std::string port_text = std::to_string(port), config = dir + "/config.ini";
        std::vector<std::string> args = {exe,  rom,           "--hidden",    "--tcp",   port_text,
                                         "--config", config, "--exit-after", "20000"};
        pid = spawn_window_program(args, dir);
        ASSERT_GT(pid, 0);
        // The server starts listening some time after the spawn, so the connection is tried up to
        // 200 times, 50 ms apart, which is about ten seconds.
        for (int i = 0; i < 200 && !client.connect_to(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // process is cleaned up.
        ASSERT_GE(client.fd, 0) << "no server on port " << port;
    }
    void TearDown() override {
        client.close_now();
        // A test that saw the window quit has pid -1 and skips this. Otherwise the process gets
        // five seconds, then SIGKILL; the waitpid after it blocks until the process is gone, so
        // that no zombie is left.
        if (pid > 0 && !exited(5000)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        // The overload with an error code doesn't throw, so a failed clean-up can't turn into a
        // test failure.
        std::filesystem::remove_all(dir, ec);
    }
    // Waits for the window process to end; true when it did.
    bool exited(int max_ms, int* code = nullptr) {
        // Polls in steps of 10 ms, so 5000 means 500 tries.
        for (int i = 0; i < max_ms / 10; i++) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the process is still running and its id once
            // it has ended.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // A process ended by a signal has no exit status and is reported as -1, which
                // can't be confused with a clean 0.
                if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The request may hold several commands joined by newlines; they go out in one send, and
    // replies must then give the number of lines to wait for. The list can come back shorter after
    // the five-second limit, so callers check its size before they index it.
    std::vector<std::string> ask(const std::string& request, size_t replies = 1) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns one.
        EXPECT_TRUE(client.send_text(request + "\n"));
        return client.lines(replies, nullptr, 5000);
    }
    // The window frame counter from a ping; -1 without a reply.
    long frame() {
        std::vector<std::string> got = ask("ping");
        size_t at = got.empty() ? std::string::npos : got[0].find("\"frame\":");
        // 8 is the length of "frame": with its quotes and colon. stol then reads digits up to the
        // next comma or brace.
        return at == std::string::npos ? -1 : std::stol(got[0].substr(at + 8));
    }
    // Pings until the frame counter reaches at least target (bounded).
    long wait_frame(long target) {
        // A lost connection gives -1 and ends the loop at once instead of using up all 500 tries.
        // The last value read is returned even when it is below the target, so callers compare it
        // again.
        long f = frame();
        for (int i = 0; i < 500 && f >= 0 && f < target; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            f = frame();
        }
        return f;
    }
};

// A number field of a reply ("frame" and the like); -1 when absent.
long reply_number(const std::string& reply, const std::string& key) {
    // The opening quote is part of the search, so "frame" doesn't match inside "rewind_frame". The
    // 3 added below covers the two quotes and the colon.
    size_t at = reply.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stol(reply.substr(at + key.size() + 3));
}

}  // namespace

TEST_F(TcpCommands, RepliesAndRefusals) {
    std::string shot = dir + "/picture.png", state = dir + "/s.cycstate", ring = dir + "/ring.txt";
    // In the wanted replies # stands for a number and * for text that varies. The rows share one
    // window and run in order, and some build on earlier ones: 14 opens the menu that 15 reports
    // as open, 36 writes the state that 37 loads, and 31 adds the hold that 33 removes. The
    // read_ram limits are tested on both sides: 61440 + 4096 = 65536 is accepted, 61441 + 4096 is
    // refused. For write_ram, 57343 ($DFFF) passes, while 57344 ($E000) and 0x2000 don't.
    struct Row {
        std::string request;
        std::string reply;
    } rows[] = {
        {"ping", "{\"id\":0,\"ok\":true,\"frame\":#}"},
        {"{\"cmd\":\"zapper\",\"id\":2}", "{\"id\":2,\"ok\":false,\"err\":\"no Zapper attached\"}"},
        {"{\"cmd\":\"state\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"frame\":#,\"menu_open\":false,\"fds\":false,\"side\":-1,\"sides\":0,\"motor\":false,"
         "\"writing\":false,\"toast\":{\"visible\":false,\"title\":\"\",\"body\":\"\"},\"hle\":\"\",\"disk_save\":\"\","
         "\"disk_binding\":\"*\",\"picture\":[256,240],\"dev_ui\":false,\"vintrel_ui\":true,\"native\":*,"
         "\"vsync_requested\":*,\"vsync_active\":false,\"pads\":[*],\"state_panel\":\"closed\",\"state_slot\":1,"
         "\"rewind_count\":#,\"rewind_frame\":-1,\"rewind_enabled\":true}"},
        {"{\"cmd\":\"key\",\"id\":4,\"name\":\"none\"}",
         "{\"id\":4,\"ok\":false,\"err\":\"key: name must be an SDL key name (\\\"D\\\", \\\"Return\\\", \\\"Escape\\\", "
         "\\\"F1\\\")\"}"},
        {"{\"cmd\":\"key\",\"id\":5,\"name\":\"F1\",\"frames\":2}", "{\"id\":5,\"ok\":true}"},
        {"{\"cmd\":\"pad\",\"id\":6,\"buttons\":\"leftx+\"}", "{\"id\":6,\"ok\":false,\"err\":\"pad: unknown button names\"}"},
        {"{\"cmd\":\"pad\",\"id\":7}",
         "{\"id\":7,\"ok\":false,\"err\":\"pad: buttons is SDL controller button names joined by + "
         "(\\\"leftshoulder\\\", \\\"a+start\\\")\"}"},
        {"{\"cmd\":\"pad\",\"id\":8,\"buttons\":\"a+start\",\"frames\":3}", "{\"id\":8,\"ok\":true}"},
        {"{\"cmd\":\"action\",\"id\":9,\"name\":\"a\",\"player\":3}",
         "{\"id\":9,\"ok\":false,\"err\":\"action: a shortcut, NES button (a ... right), or game button (l, r)\"}"},
        {"{\"cmd\":\"action\",\"id\":10,\"name\":\"fast_forward\",\"player\":3}", "{\"id\":10,\"ok\":true}"},
        {"{\"cmd\":\"action\",\"id\":11}", "{\"id\":11,\"ok\":false,\"err\":\"action: name\"}"},
        {"{\"cmd\":\"action\",\"id\":12,\"name\":\"r\",\"player\":2,\"frames\":99999}", "{\"id\":12,\"ok\":true}"},
        {"{\"cmd\":\"disk\",\"id\":13}", "{\"id\":13,\"ok\":false,\"err\":\"disk: not a disk program\"}"},
        {"{\"cmd\":\"menu\",\"id\":14,\"open\":true}", "{\"id\":14,\"ok\":true,\"open\":true}"},
        {"{\"cmd\":\"state\",\"id\":15}", "{\"id\":15,\"ok\":true,\"frame\":#,\"menu_open\":true,*"},
        {"{\"cmd\":\"menu\",\"id\":16,\"open\":false,\"nav\":\"sideways\"}",
         "{\"id\":16,\"ok\":false,\"err\":\"menu: nav is toggle, back, up, down, left, right or accept\"}"},
        {"{\"cmd\":\"menu\",\"id\":17,\"nav\":\"toggle\"}", "{\"id\":17,\"ok\":true,\"open\":true}"},
        {"{\"cmd\":\"menu\",\"id\":18,\"open\":false}", "{\"id\":18,\"ok\":true,\"open\":false}"},
        {"{\"cmd\":\"hle\",\"id\":19,\"axis\":\"auto-swap\",\"value\":\"ON\"}", "{\"id\":19,\"ok\":true,\"hle\":\"\"}"},
        {"{\"cmd\":\"hle\",\"id\":20,\"axis\":\"turbo\",\"value\":\"on\"}", "{\"id\":20,\"ok\":false,\"err\":\"hle: unknown axis\"}"},
        {"{\"cmd\":\"hle\",\"id\":21,\"axis\":\"fast-load\"}",
         "{\"id\":21,\"ok\":false,\"err\":\"hle: axis (auto-swap, fast-load, ...) and value (on, off, default)\"}"},
        {"{\"cmd\":\"screenshot\",\"id\":22,\"path\":\"" + shot + "\"}",
         "{\"id\":22,\"ok\":true,\"path\":\"" + shot + "\",\"size\":[256,240]}"},
        {"{\"cmd\":\"screenshot\",\"id\":23,\"layer\":\"UI\",\"path\":\"x.png\"}",
         "{\"id\":23,\"ok\":false,\"err\":\"screenshot: layer is picture (the game alone) or ui (what the window "
         "presents)\"}"},
        {"{\"cmd\":\"screenshot\",\"id\":24}", "{\"id\":24,\"ok\":false,\"err\":\"screenshot: path\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":25,\"addr\":65535,\"len\":1}", "{\"id\":25,\"ok\":true,\"hex\":\"*\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":26,\"addr\":65535,\"len\":2}",
         "{\"id\":26,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":27,\"len\":0}", "{\"id\":27,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        // The limits: addr + len up to 65536, compared without overflow.
        {"{\"cmd\":\"read_ram\",\"id\":70,\"addr\":61440,\"len\":4096}", "{\"id\":70,\"ok\":true,\"hex\":\"*\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":71,\"addr\":61441,\"len\":4096}",
         "{\"id\":71,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":72,\"addr\":0,\"len\":4097}",
         "{\"id\":72,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":73,\"addr\":-1}", "{\"id\":73,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":74,\"addr\":9223372036854775807,\"len\":1}",
         "{\"id\":74,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"read_ram\",\"id\":75,\"addr\":65536,\"len\":1}",
         "{\"id\":75,\"ok\":false,\"err\":\"read_ram: addr, len (<= 4096)\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":28,\"addr\":\"0x2000\",\"val\":1}",
         "{\"id\":28,\"ok\":false,\"err\":\"write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":29,\"addr\":57344,\"val\":1}",
         "{\"id\":29,\"ok\":false,\"err\":\"write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255\"}"},
        {"{\"cmd\":\"write_ram\",\"id\":30,\"addr\":57343,\"val\":1}", "{\"id\":30,\"ok\":true,\"holds\":0,\"active\":\"\"}"},
        {"{\"cmd\":\"cheat\",\"id\":31,\"text\":\"HOLD $0300 07\"}", "{\"id\":31,\"ok\":true,\"holds\":1,\"active\":\"*\"}"},
        {"{\"cmd\":\"cheat\",\"id\":32,\"text\":\"POKE 2000 00\"}", "{\"id\":32,\"ok\":false,\"err\":\"cheat: *\"}"},
        {"{\"cmd\":\"cheat\",\"id\":33,\"text\":\"UNHOLD ALL\"}", "{\"id\":33,\"ok\":true,\"holds\":0,\"active\":\"\"}"},
        {"{\"cmd\":\"ring_dump\",\"id\":34,\"path\":\"" + ring + "\",\"last\":-5}", "{\"id\":34,\"ok\":true}"},
        {"{\"cmd\":\"ring_dump\",\"id\":35}", "{\"id\":35,\"ok\":false,\"err\":\"ring_dump: path [first, last]\"}"},
        {"{\"cmd\":\"save_state\",\"id\":36,\"path\":\"" + state + "\"}", "{\"id\":36,\"ok\":true,\"frame\":#,\"path\":\"" + state + "\"}"},
        {"{\"cmd\":\"load_state\",\"id\":37,\"path\":\"" + state + "\"}", "{\"id\":37,\"ok\":true,\"frame\":#}"},
        {"{\"cmd\":\"load_state\",\"id\":38,\"path\":\"" + dir + "/missing\"}", "{\"id\":38,\"ok\":false,\"err\":\"*\"}"},
        {"{\"cmd\":\"save_state\",\"id\":39}", "{\"id\":39,\"ok\":false,\"err\":\"save_state: path\"}"},
        {"{\"cmd\":\"video\",\"id\":40,\"mode\":\"16x9\"}", "{\"id\":40,\"ok\":true,\"mode\":\"16:9\",\"width\":#,*"},
        {"{\"cmd\":\"video\",\"id\":41,\"mode\":\"4X3\"}",
         "{\"id\":41,\"ok\":true,\"mode\":\"stock\",\"width\":#,\"native_x0\":#,\"drawable\":[#,#],\"compositor\":false}"},
        {"{\"cmd\":\"video\",\"id\":42,\"mode\":\"wide\"}",
         "{\"id\":42,\"ok\":false,\"err\":\"video: mode is stock, 16:9, 21:9, 32:9 or fit\"}"},
        {"{\"cmd\":\"window_size\",\"id\":43,\"w\":640,\"h\":480}", "{\"id\":43,\"ok\":true}"},
        {"{\"cmd\":\"window_size\",\"id\":44,\"w\":10,\"h\":480}", "{\"id\":44,\"ok\":false,\"err\":\"window_size: w, h\"}"},
        {"{\"cmd\":\"mod_stats\",\"id\":45}",
         "{\"id\":45,\"ok\":true,\"hook_sites\":#,\"armed\":*,\"fired\":#,\"handled\":#,\"mismatched\":#,\"scopes\":#,"
         "\"calls\":#,\"call_cycles\":#,\"call_failures\":#,\"composed\":#,\"pillarboxed\":#,\"native\":#}"},
        {"{\"cmd\":\"mod_feature\",\"id\":46,\"package\":\"p\",\"feature\":\"f\",\"enabled\":true}",
         "{\"id\":46,\"ok\":false,\"err\":\"mod_feature: not applied\"}"},
        {"{\"cmd\":\"Ping\",\"id\":47}", "{\"id\":47,\"ok\":false,\"err\":\"unknown command (try help)\"}"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got = ask(r.request);
        // Stops the test when a reply is missing, since got[0] would not exist and later replies
        // could be matched to the wrong request.
        ASSERT_EQ(got.size(), 1u) << r.request;
        // A wrong reply doesn't end the loop, so one run shows every row that differs.
        EXPECT_TRUE(tcp_reply_matches(r.reply.c_str(), got[0].c_str())) << r.request << "\n  got:  " << got[0] << "\n  want: " << r.reply;
    }
    // A poke is visible at once (both requests run before the next frame).
    std::vector<std::string> poke =
        ask("{\"cmd\":\"write_ram\",\"id\":50,\"addr\":\"0x07FF\",\"val\":171}\n{\"cmd\":\"read_ram\",\"id\":51,\"addr\":2047}",
            2);
    // The write gives the address as the string "0x07FF" and the read as the number 2047, which
    // are the same cell; 171 comes back as the hex text AB.
    ASSERT_EQ(poke.size(), 2u);
    EXPECT_EQ(poke[1], "{\"id\":51,\"ok\":true,\"hex\":\"AB\"}");
    std::vector<uint8_t> png;
    // The file is the one from request 22. The reply alone doesn't prove that a picture was
    // written, so a minimum size is checked too.
    EXPECT_TRUE(read_file(shot, &png) && png.size() > 100);

    // A held key reaches the open menu as events: Backspace on the category list closes it.
    ASSERT_EQ(ask("{\"cmd\":\"menu\",\"id\":60,\"open\":true}")[0], "{\"id\":60,\"ok\":true,\"open\":true}");
    ASSERT_EQ(ask("{\"cmd\":\"key\",\"id\":61,\"name\":\"Backspace\",\"frames\":2}")[0], "{\"id\":61,\"ok\":true}");
    // The ok reply to the key command doesn't say that the menu has handled the key. The state is
    // therefore asked again, up to 100 times, until the menu reports closed.
    bool closed = false;
    for (int i = 0; i < 100 && !closed; i++) {
        std::vector<std::string> got = ask("{\"cmd\":\"state\",\"id\":62}");
        closed = got.size() == 1 && got[0].find("\"menu_open\":false") != std::string::npos;
    }
    EXPECT_TRUE(closed);
}

// Files a command writes never replace the running image (by any name or
// link), paths too long for the command are refused whole, and a FIFO never
// blocks the window.
TEST_F(TcpCommands, OutputsNeverReplaceInputsAndLongPathsAreRefused) {
    std::vector<uint8_t> before;
    ASSERT_TRUE(read_file(rom, &before));
    // The symbolic link gives the image a second name, so comparing path text would not catch it;
    // the check has to find out which file a path leads to.
    const std::string link = dir + "/link.nes", fifo = dir + "/fifo";
    ASSERT_EQ(symlink(rom.c_str(), link.c_str()), 0);
    // Nothing reads from this FIFO. A plain blocking open for writing would wait for a reader and
    // hold up the window.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string input = "{\"id\":#,\"ok\":false,\"err\":\"the file is the ROM image; outputs never replace an input\"}";
    const std::string too_long = "{\"id\":#,\"ok\":false,\"err\":\"path: longer than 1023 characters\"}";
    // 1100 characters exceed the limit of 1023 whatever the length of dir. A path cut to fit would
    // name a different file, which is why the whole request has to be refused.
    const std::string long_path = dir + "/" + std::string(1100, 'a');
    // The save, picture and ring commands are each pointed at the image, by its own name, by the
    // link or by both. The ping at the end shows that the window still answers after the FIFO
    // request.
    struct Row {
        std::string request, reply;
    } rows[] = {
        {"{\"cmd\":\"save_state\",\"id\":1,\"path\":\"" + rom + "\"}", input},
        {"{\"cmd\":\"save_state\",\"id\":2,\"path\":\"" + link + "\"}", input},
        {"{\"cmd\":\"screenshot\",\"id\":3,\"path\":\"" + rom + "\"}", input},
        {"{\"cmd\":\"screenshot\",\"id\":4,\"layer\":\"ui\",\"path\":\"" + link + "\"}", input},
        {"{\"cmd\":\"ring_dump\",\"id\":5,\"path\":\"" + rom + "\"}", input},
        {"{\"cmd\":\"save_state\",\"id\":6,\"path\":\"" + long_path + "\"}", too_long},
        {"{\"cmd\":\"load_state\",\"id\":7,\"path\":\"" + long_path + "\"}", too_long},
        {"{\"cmd\":\"ring_dump\",\"id\":8,\"path\":\"" + fifo + "\"}",
         "{\"id\":8,\"ok\":false,\"err\":\"cannot write the file: not a regular file\"}"},
        {"ping", "{\"id\":0,\"ok\":true,\"frame\":#}"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got = ask(r.request);
        ASSERT_EQ(got.size(), 1u) << r.request;
        EXPECT_TRUE(tcp_reply_matches(r.reply.c_str(), got[0].c_str())) << r.request << "\n  got:  " << got[0] << "\n  want: " << r.reply;
    }
    std::vector<uint8_t> after;
    // Compares the contents with the copy read at the start, because a refusal in the reply
    // wouldn't rule out that the file had already been truncated.
    EXPECT_TRUE(read_file(rom, &after) && after == before) << "the image is never written";
}

// Paths name exactly the file written: a \u0000, a string without its
// closing quote, a line past the limit (cut inside its path), bytes that
// are not UTF-8, a key twice or raw control bytes are refused before
// anything runs; a nested "path" is not the command's; every reply is JSON.
TEST_F(TcpCommands, PathsNameExactlyTheFileWritten) {
    // A save_state line of 8,209 bytes whose cut at 8,191 falls inside its path.
    std::string head = "{\"cmd\":\"save_state\",\"id\":3,\"pad\":\"";
    // Ends in the middle of the file name. If the server ran the line as cut, the path would look
    // usable and a file starting with victim_ would appear in the folder.
    const std::string path_head = "\",\"path\":\"" + dir + "/victim_";
    // The padding takes up whatever dir leaves over, so the text ends exactly at byte 8191 for any
    // folder name.
    head += std::string(8191 - head.size() - path_head.size(), 'x') + path_head;
    ASSERT_EQ(head.size(), 8191u);
    std::string overlong = head + "tail.state\"}";
    // The tail adds 12 bytes, giving 8203, and 6 spaces fill the line to 8209. JSON allows
    // trailing spaces, so the length is the only thing wrong with the line.
    overlong += std::string(8209 - overlong.size(), ' ');
    ASSERT_EQ(overlong.size(), 8209u);
    // C3 A9 is a valid two-byte UTF-8 sequence and must be accepted. The byte FF in the row before
    // its use can't occur in UTF-8 at all.
    const std::string utf8_name = dir + "/caf\xC3\xA9.png";
    struct Row {
        std::string request, reply;
    } rows[] = {
        {"{\"cmd\":\"screenshot\",\"id\":1,\"path\":\"" + dir + "/keep.png\\u0000.txt\"}",
         "{\"id\":1,\"ok\":false,\"err\":\"a string holds \\\\u0000, which no argument may hold\"}"},
        {"{\"cmd\":\"screenshot\",\"id\":2,\"path\":\"" + dir + "/abc\\\"}",
         "{\"id\":2,\"ok\":false,\"err\":\"a string has no closing quote\"}"},
        {overlong, "{\"id\":3,\"ok\":false,\"err\":\"the line is longer than 8191 bytes; not run\"}"},
        {"{\"cmd\":\"save_state\",\"id\":4,\"path\":\"" + dir + "/bad\xFF.state\"}",
         "{\"id\":4,\"ok\":false,\"err\":\"the line is not valid UTF-8\"}"},
        {"{\"cmd\":\"screenshot\",\"id\":5,\"path\":\"" + utf8_name + "\"}",
         "{\"id\":5,\"ok\":true,\"path\":\"" + utf8_name + "\",\"size\":[256,240]}"},
        // The arguments are the object's own members: a nested one, a key
        // inside another key, a key written twice, raw control bytes.
        {"{\"cmd\":\"screenshot\",\"opts\":{\"path\":\"" + dir + "/nested.png\"},\"path\":\"" + dir +
             "/outer.png\",\"id\":6}",
         "{\"id\":6,\"ok\":true,\"path\":\"" + dir + "/outer.png\",\"size\":[256,240]}"},
        {"{\"x\\\"cmd\":\"quit\",\"cmd\":\"ping\",\"id\":7}", "{\"id\":7,\"ok\":true,\"frame\":#}"},
        {"{\"cmd\":\"screenshot\",\"id\":8,\"path\":\"" + dir + "/dup1.png\",\"path\":\"" + dir + "/dup2.png\"}",
         "{\"id\":8,\"ok\":false,\"err\":\"a key appears twice in one object\"}"},
        {"{\"cmd\":\"screenshot\",\"id\":9,\"path\":\"" + dir + "/ctl\x1b[2J\t\r.png\"}",
         "{\"id\":9,\"ok\":false,\"err\":\"a string holds a raw control character; write it escaped\"}"},
        {"ping", "{\"id\":0,\"ok\":true,\"frame\":#}"},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got = ask(r.request);
        // Only the first 80 characters are shown, so that the 8209-byte line doesn't flood the
        // message.
        ASSERT_EQ(got.size(), 1u) << r.request.substr(0, 80);
        EXPECT_TRUE(tcp_reply_matches(r.reply.c_str(), got[0].c_str()))
            << r.request.substr(0, 80) << "\n  got:  " << got[0] << "\n  want: " << r.reply;
    }
    // Only the one file asked for by its whole name was written.
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // These are beginnings of the names used in the rows, so a file written under a shortened
        // name is found as well. "caf" and "outer" belong to the two accepted requests and are
        // expected below; the image and the other files of the folder match none of them.
        for (const char* refused : {"keep", "abc", "victim", "bad", "caf", "nested", "outer", "dup", "ctl"})
            if (name.rfind(refused, 0) == 0) written.push_back(name);
    }
    // The directory iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"caf\xC3\xA9.png", "outer.png"}));
}

TEST_F(TcpCommands, WindowScreenshotsAndQuit) {
    std::string a = dir + "/a.png", b = dir + "/b.png";
    // Both requests go out together, so the second arrives while the first still waits for the
    // window to be drawn. Only one such picture is kept waiting: the later request takes its place
    // and the earlier one is answered with a refusal, which is why that reply comes first.
    std::vector<std::string> got = ask("{\"cmd\":\"screenshot\",\"id\":1,\"layer\":\"ui\",\"path\":\"" + a +
                                           "\"}\n{\"cmd\":\"screenshot\",\"id\":2,\"layer\":\"ui\",\"path\":\"" + b + "\"}",
                                       2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "{\"id\":1,\"ok\":false,\"err\":\"screenshot: replaced by a later request\"}");
    // The size is left open because this layer is what the window presents, not the fixed 256x240
    // game picture.
    EXPECT_TRUE(tcp_reply_matches(("{\"id\":2,\"ok\":true,\"path\":\"" + b + "\",\"size\":[#,#]}").c_str(), got[1].c_str())) << got[1];
    std::vector<uint8_t> png;
    EXPECT_TRUE(read_file(b, &png) && png.size() > 100);
    // A path with a newline and a control byte: the reply stays one line of JSON.
    std::string odd = dir + "/odd\nname\x01.png";
    // The request carries the two characters as JSON escapes, while odd holds the decoded bytes.
    // The file has to appear under the decoded name and the reply has to show the escaped one.
    got = ask("{\"cmd\":\"screenshot\",\"id\":5,\"layer\":\"ui\",\"path\":\"" + dir + "/odd\\nname\\u0001.png\"}");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(tcp_reply_matches(("{\"id\":5,\"ok\":true,\"path\":\"" + dir + "/odd\\nname\\u0001.png\",\"size\":[#,#]}").c_str(),
                        got[0].c_str()))
        << got[0];
    EXPECT_TRUE(read_file(odd, &png) && png.size() > 100);
    got = ask("{\"cmd\":\"help\",\"id\":3}");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("{\"name\":\"mod_feature\","), std::string::npos);
    std::string tail = ",{\"name\":\"help\",\"summary\":\"list the commands\"}]}";
    // help is the last entry of its own list, so finding this exact ending shows that the long
    // reply arrived whole, with its brackets closed.
    EXPECT_EQ(got[0].substr(got[0].size() - tail.size()), tail);
    got = ask("{\"cmd\":\"quit\",\"id\":4}");
    ASSERT_EQ(got.size(), 1u);
    // The answer has to be sent before the process ends; a window that exited first would leave
    // the list of replies empty.
    EXPECT_EQ(got[0], "{\"id\":4,\"ok\":true}");
    int code = -1;
    EXPECT_TRUE(exited(10000, &code));
    // Zero means a normal exit. exited() would give -1 for a window that a signal had ended.
    EXPECT_EQ(code, 0);
}

// A window screenshot asked on a connection whose client then closes its
// sending side: the file is written and answered before the server closes.
TEST_F(TcpCommands, HalfClosedConnectionGetsTheScreenshotAnswer) {
    const std::string shot = dir + "/half.png";
    // Sent without ask(), which would wait for the answer and so leave nothing pending when the
    // sending side is closed.
    ASSERT_TRUE(client.send_text("{\"cmd\":\"screenshot\",\"id\":3,\"layer\":\"ui\",\"path\":\"" + shot + "\"}\n"));
    // Closes only the sending direction. The server reads end of file while the picture is still
    // due, and this side can still receive the reply.
    ASSERT_EQ(shutdown(client.fd, SHUT_WR), 0);
    std::vector<std::string> got = client.lines(1, nullptr, 5000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(tcp_reply_matches(("{\"id\":3,\"ok\":true,\"path\":\"" + shot + "\",\"size\":[#,#]}").c_str(), got[0].c_str()))
        << got[0];
    std::vector<uint8_t> png;
    EXPECT_TRUE(read_file(shot, &png) && png.size() > 100);
    // Then the server closes; the next client is served.
    EXPECT_TRUE(client.closed_by_peer(nullptr, 5000));
    client.close_now();
    // The new connection uses the same port, and frame() gives a number from 0 up only if a ping
    // was answered, so the server has gone back to serving.
    ASSERT_TRUE(client.connect_to(port));
    EXPECT_GE(frame(), 0);
}

// A state saved right after a load records the loaded frame: both states
// continue at the same frame with the same hash lines.
TEST_F(TcpCommands, StateSavedAfterALoadContinuesAtTheLoadedFrame) {
    std::string a = dir + "/a.cycstate", b = dir + "/b.cycstate";
    ASSERT_GE(wait_frame(30), 30);
    std::vector<std::string> got = ask("{\"cmd\":\"save_state\",\"id\":1,\"path\":\"" + a + "\"}");
    ASSERT_EQ(got.size(), 1u);
    long saved = reply_number(got[0], "frame");
    ASSERT_GE(saved, 30) << got[0];
    // Runs at least 60 frames past the save, so the running counter and the saved one can't be
    // mistaken for each other in the replies that follow.
    ASSERT_GE(wait_frame(saved + 60), saved + 60);
    // Both requests run between the same two frames.
    got = ask("{\"cmd\":\"load_state\",\"id\":2,\"path\":\"" + a + "\"}\n{\"cmd\":\"save_state\",\"id\":3,\"path\":\"" +
                  b + "\"}",
              2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(reply_number(got[0], "frame"), saved) << got[0];
    // The second save must report the loaded frame. If it still used the counter from before the
    // load, the number would be at least 60 higher.
    EXPECT_EQ(reply_number(got[1], "frame"), saved) << got[1];
    // The window ends here, so the runs below work on state files that it can no longer change.
    ask("{\"cmd\":\"quit\",\"id\":4}");
    EXPECT_TRUE(exited(10000));

    std::string hashes[2];
    const std::string states[2] = {a, b};
    // Runs cycrun once per state without a window. The arguments are the same apart from the state
    // and the hash file, so a difference in the hash lines has to come from the states.
    for (int i = 0; i < 2; i++) {
        std::string hash = dir + "/hash" + std::to_string(i) + ".txt";
        // The single quotes keep each path one word for the shell. The output goes to run.txt,
        // which the second run overwrites after the first has been read.
        std::string command = "'" + built_program("cycrun") + "' '" + asm_image_path("window_pad") +
                              "' --headless --no-save --load-state '" + states[i] + "' --frames " +
                              std::to_string(saved + 30) + " --hash-out '" + hash + "' > '" + dir + "/run.txt' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<uint8_t> out, lines;
        ASSERT_TRUE(read_file(dir + "/run.txt", &out));
        std::string text(out.begin(), out.end());
        // The newline is part of the text searched for, so that frame 30 doesn't match a line that
        // says 300.
        EXPECT_NE(text.find("continuing at frame " + std::to_string(saved) + "\n"), std::string::npos) << states[i] << "\n"
                                                                                                       << text;
        ASSERT_TRUE(read_file(hash, &lines));
        hashes[i].assign(lines.begin(), lines.end());
    }
    // Two empty files would also be equal, so the first is checked to hold something before they
    // are compared.
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
}

// A client that streams without pause gets a bounded share of each pass:
// the game keeps its pace. Counted in frames from ping replies over two
// equal stretches, one quiet and one under the stream.
TEST_F(TcpCommands, StreamingClientDoesNotSlowTheGame) {
    using clock = std::chrono::steady_clock;
    // Waits until the window is running, so that start-up time doesn't count against either
    // stretch.
    ASSERT_GE(wait_frame(10), 10);
    // A small send buffer keeps the backlog that the server drains after the stream short.
    int small = 256 * 1024;
    setsockopt(client.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // There is no newline in it, so everything sent in the loop belongs to one line that never
    // ends. At 1 MiB it is larger than the send buffer asked for, and each send leaves the buffer
    // as full as it can.
    std::string junk(1 << 20, 'x');
    long before = frame();
    auto start = clock::now();
    while (clock::now() - start < std::chrono::seconds(2)) {
        // MSG_DONTWAIT returns at once when the buffer is full, so the loop can keep to its two
        // seconds. MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that
        // would end the test program.
        ssize_t n = send(client.fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full buffer is expected and tried again; any other error means that the connection is
        // gone, and the missing replies below will then fail the test.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // Refill as soon as there is room, so that the server never finds the socket empty.
        pollfd room = {client.fd, POLLOUT, 0};
        // Waits at most 10 ms, so the clock is still checked when the server doesn't read for a
        // while.
        if (n <= 0) poll(&room, 1, 10);
    }
    // The newline ends the overlong junk line (one refusal, never run), then the ping answers.
    std::vector<std::string> got = ask("\nping", 2);
    ASSERT_EQ(got.size(), 2u);
    // The whole stream gets one refusal, not one for each 8191 bytes, and its id is 0 because
    // nothing in the line was taken as a command.
    EXPECT_EQ(got[0], "{\"id\":0,\"ok\":false,\"err\":\"the line is longer than 8191 bytes; not run\"}");
    long streamed = reply_number(got[1], "frame") - before;
    // Measured after the ping reply, so the time the server needed to read the remaining stream is
    // in the stretch, as are the frames it ran meanwhile.
    auto stretch = clock::now() - start;

    long quiet_start = frame();
    // The quiet count runs for the same measured time, not a fixed two seconds; otherwise the two
    // frame counts couldn't be compared.
    std::this_thread::sleep_for(stretch);
    long quiet = frame() - quiet_start;
    // The stretch is at least two seconds long, so a paced window gets well past 60 frames. With a
    // count near zero the ratio below would pass without proving anything.
    ASSERT_GT(quiet, 60) << "the window runs paced";
    // Requires nine tenths of the quiet pace, multiplied out to stay in whole numbers: with 120
    // quiet frames, 108 under the stream pass (1080 against 1080) and 107 fail.
    EXPECT_GE(streamed * 10, quiet * 9) << streamed << " frames under the stream, " << quiet << " quiet";
}
