// The widescreen test commands against bench_boltrunner in window mode
// (offscreen video, dummy audio) on a loopback port the test picks, and the
// periodic report of headless runs.
#include "game/online.h"
#include "game/widescreen/state.h"
#include "support/bench.h"
#include "support/bench_window_tcp.h"
#include "support/fixtures.h"
#include "support/tcp_client.h"
#include "window/tcp_server.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Number after "key": in a reply, or -1.
long long field(const std::string& reply, const std::string& key) {
    // The quotes and colon are part of the search, so looking for x cannot hit the end of "wx".
    // The number starts key.size() + 3 characters after the match: 5 for "wx":40. atoll stops at
    // the first character that is not part of a number, so a true or false value reads as 0, and
    // the first match in the reply wins.
    size_t at = reply.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : atoll(reply.c_str() + at + key.size() + 3);
}

class WidescreenTcp : public BenchWindowTcp {
protected:
    // Hides the base class's start, so a test names just its extra arguments and the bench name
    // stays fixed.
    void start(const std::vector<std::string>& extra) { BenchWindowTcp::start("game_widescreen_tcp", extra); }
};

}  // namespace

// All steps talk to one running bench, so their order matters. The ws_state row expects
// terrain_samples 0 and has to come before the first verify request, and the override pokes come
// last because they make the terrain check report errors.
TEST_F(WidescreenTcp, RepliesAndRefusals) {
    // Weapon cycling is switched on here because the bk1_weapons row expects enabled to be true.
    start({"--widescreen", "16:9", "--weapon-cycle", "on"});
    // The menu pauses the game: only ws_step advances it.
    ASSERT_TRUE(tcp_reply_matches("{\"id\":1,\"ok\":true,\"open\":true}", ask("{\"cmd\":\"menu\",\"id\":1,\"open\":true}").c_str()));
    // These frames run before the table because its ws_state row already expects a wide scene, at
    // camera 0 and stage 1.
    std::string first = ask("{\"cmd\":\"ws_step\",\"id\":2,\"frames\":10}");
    ASSERT_EQ(first, "{\"id\":2,\"ok\":true}");
    // The refused rows sit just outside the limits: address 65536 is one past 16 bits, 256 one
    // past a byte, frames 0 and 601 on either side of 1..600. For ws_background, 64 x 33 is 2112
    // pixels, over 2048, and 200 + 57 ends at 257, one past the 256-pixel picture. The ws_pixel
    // row without x and y shows the default position, 16,16.
    struct Row {
        // The reply is a pattern, with # in place of numbers the test does not pin down; values
        // written out must match.
        std::string request, reply;
    } rows[] = {
        {"{\"cmd\":\"ws_state\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"enabled\":true,\"extended\":true,\"width\":#,\"scene\":true,\"camera\":0,"
         "\"sprites\":#,\"spawns\":#,\"retains\":#,\"overflow\":0,\"failures\":0,\"terrain_samples\":0,"
         "\"terrain_errors\":0,\"stage\":1,\"strip\":[0,4],\"bank\":5,\"scroll_y\":0,\"objects\":32,\"actors\":#,"
         "\"wing_actors\":#,\"wrapped_oam\":#,\"hud_oam\":#}"},
        {"{\"cmd\":\"ws_poke\",\"id\":4,\"addr\":65536,\"value\":1}",
         "{\"id\":4,\"ok\":false,\"err\":\"ws_poke: writable RAM addr and byte value\"}"},
        {"{\"cmd\":\"ws_poke\",\"id\":5,\"addr\":1792,\"value\":256}",
         "{\"id\":5,\"ok\":false,\"err\":\"ws_poke: writable RAM addr and byte value\"}"},
        {"{\"cmd\":\"ws_poke\",\"id\":6,\"value\":1}", "{\"id\":6,\"ok\":false,\"err\":\"ws_poke: writable RAM addr and byte value\"}"},
        {"{\"cmd\":\"ws_step\",\"id\":7,\"frames\":0}", "{\"id\":7,\"ok\":false,\"err\":\"ws_step: frames 1..600, pad 0..255\"}"},
        {"{\"cmd\":\"ws_step\",\"id\":8,\"frames\":601}", "{\"id\":8,\"ok\":false,\"err\":\"ws_step: frames 1..600, pad 0..255\"}"},
        {"{\"cmd\":\"ws_step\",\"id\":9,\"pad\":256}", "{\"id\":9,\"ok\":false,\"err\":\"ws_step: frames 1..600, pad 0..255\"}"},
        {"{\"cmd\":\"ws_pixel\",\"id\":10}",
         "{\"id\":10,\"ok\":true,\"wx\":16,\"wy\":16,\"tile\":#,\"pal\":#,\"valid\":1,\"captured_y\":16,\"bg_table\":#,"
         "\"mask\":#,\"opaque\":#,\"native\":#,\"palette\":#,\"lo\":#,\"hi\":#}"},
        {"{\"cmd\":\"ws_pixel\",\"id\":11,\"x\":256}", "{\"id\":11,\"ok\":false,\"err\":\"ws_pixel: native x,y\"}"},
        {"{\"cmd\":\"ws_pixel\",\"id\":12,\"y\":240}", "{\"id\":12,\"ok\":false,\"err\":\"ws_pixel: native x,y\"}"},
        {"{\"cmd\":\"ws_background\",\"id\":13,\"x\":0,\"y\":0,\"w\":64,\"h\":33}",
         "{\"id\":13,\"ok\":false,\"err\":\"ws_background: native rectangle, at most 2048 pixels\"}"},
        {"{\"cmd\":\"ws_background\",\"id\":14,\"x\":200,\"y\":0,\"w\":57,\"h\":1}",
         "{\"id\":14,\"ok\":false,\"err\":\"ws_background: native rectangle, at most 2048 pixels\"}"},
        {"{\"cmd\":\"ws_background\",\"id\":15,\"x\":-1}",
         "{\"id\":15,\"ok\":false,\"err\":\"ws_background: native rectangle, at most 2048 pixels\"}"},
        {"{\"cmd\":\"ws_oam\",\"id\":16}", "{\"id\":16,\"ok\":true,\"camera\":#,\"oam\":[[#,#,#,#,#,#]*],\"packets\":[*]}"},
        {"{\"cmd\":\"bk1_weapons\",\"id\":17}",
         "{\"id\":17,\"ok\":true,\"enabled\":true,\"weapon\":0,\"previous\":0,\"pending\":0,\"changes\":0,\"palette\":[#,#]}"},
    };
    // A mismatch does not stop the loop, so one run shows every row that differs, with both texts.
    for (const Row& r : rows) {
        std::string got = ask(r.request);
        EXPECT_TRUE(tcp_reply_matches(r.reply.c_str(), got.c_str())) << r.request << "\n  got:  " << got << "\n  want: " << r.reply;
    }
    // 2048 values.
    std::string bg = ask("{\"cmd\":\"ws_background\",\"id\":20,\"x\":0,\"y\":0,\"w\":64,\"h\":32}");
    // 64 x 32 is exactly the 2048-pixel limit, so this is the accepted neighbour of the refused 64
    // x 33 row.
    ASSERT_TRUE(tcp_reply_matches("{\"id\":20,\"ok\":true,\"argb\":[*]}", bg.c_str())) << bg;
    // 2048 values have 2047 commas between them; the other two stand before the ok and argb
    // fields.
    EXPECT_EQ(std::count(bg.begin(), bg.end(), ','), 2047 + 2);  // ok and argb fields, then the values
    // 64 OAM entries.
    std::string oam = ask("{\"cmd\":\"ws_oam\",\"id\":21}");
    // The cut ends before packets, whose own brackets would spoil the count.
    size_t from = oam.find("\"oam\":["), to = oam.find("],\"packets\"");
    ASSERT_NE(from, std::string::npos);
    std::string entries = oam.substr(from, to - from);
    // One bracket opens the oam array itself and 64 open its entries.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '['), 65);
    // "native" is the machine's own pixel there.
    std::string pixel = ask("{\"cmd\":\"ws_pixel\",\"id\":22,\"x\":40,\"y\":100}");
    // The camera is at 0, so world x equals screen x.
    EXPECT_EQ(field(pixel, "wx"), 40);
    // A missing field would read as -1 and fail here too.
    EXPECT_GT(field(pixel, "native"), 0);
    // ws_step runs exactly its frames (the bench counts gameplay frames in
    // $0012) with the pad on port 1.
    auto ram = [&](int id, int addr) {
        // Reads one byte of RAM through read_ram. The reply carries it as two hex digits after
        // "hex":", which is 7 characters long; a reply without that field gives -1.
        std::string reply = ask("{\"cmd\":\"read_ram\",\"id\":" + std::to_string(id) + ",\"addr\":" +
                                std::to_string(addr) + ",\"len\":1}");
        size_t at = reply.find("\"hex\":\"");
        return at == std::string::npos ? -1 : (int)strtol(reply.substr(at + 7, 2).c_str(), nullptr, 16);
    };
    // The menu is still open, so the counter cannot move between this read and the step.
    int before = ram(23, 0x0012);
    EXPECT_EQ(ask("{\"cmd\":\"ws_step\",\"id\":24,\"frames\":600,\"pad\":1}"), "{\"id\":24,\"ok\":true}");
    int after = ram(25, 0x0012);
    // The counter is one byte and wraps, so the difference is taken modulo 256: 600 leaves 88.
    // From 200 the counter would end at 32, and (32 - 200) & 0xFF is 88 again.
    EXPECT_EQ((after - before) & 0xFF, 600 & 0xFF);
    // A is the low bit of the command's pad value but the high bit of the byte the bench keeps, so
    // 1 arrives as 0x80.
    EXPECT_EQ(ram(26, 0x0014), 0x80);  // A held in the last frame, as the bench reads it
    // The terrain check agrees with the PPU on the bench room, until a
    // tile-override record changes the map but not the nametables.
    std::string verified = ask("{\"cmd\":\"ws_state\",\"id\":27,\"verify\":true}");
    // Without a floor on the samples, zero errors could also mean that hardly anything was
    // compared.
    EXPECT_GT(field(verified, "terrain_samples"), 40000) << verified;
    EXPECT_EQ(field(verified, "terrain_errors"), 0) << verified;
    // No ws_step follows these writes. With the game paused, no frame runs that could redraw the
    // nametables to suit the changed map, and that difference is what the second check must find.
    const int pokes[][2] = {{0x0068, 0}, {0x0721, 4}, {0x0722, 0}, {0x0723, 0}, {0x0724, 0},
                            {0x0725, 0}, {0x0726, 0}, {0x0728, 0xFF}};
    // The eight pokes take ids 30 to 37, clear of the 40 used next.
    int id = 30;
    for (const auto& p : pokes) {
        std::string req = "{\"cmd\":\"ws_poke\",\"id\":" + std::to_string(id) + ",\"addr\":" + std::to_string(p[0]) +
                          ",\"value\":" + std::to_string(p[1]) + "}";
        EXPECT_EQ(ask(req), "{\"id\":" + std::to_string(id) + ",\"ok\":true}");
        id++;
    }
    verified = ask("{\"cmd\":\"ws_state\",\"id\":40,\"verify\":true}");
    EXPECT_GT(field(verified, "terrain_errors"), 0) << verified;
    // Without verify, the last check's counters.
    EXPECT_EQ(field(ask("{\"cmd\":\"ws_state\",\"id\":41}"), "terrain_errors"), field(verified, "terrain_errors"));
}

// Runs the bench twice as a subprocess, first natively and then with --interp-only, and compares
// the report files.
TEST(WidescreenReport, LineEvery120Frames) {
    std::string dir = fresh_temp_dir("game_widescreen_report");
    std::vector<std::string> lines[2];
    for (int k = 0; k < 2; k++) {
        std::string file = dir + (k ? "/interp.jsonl" : "/native.jsonl");
        // 250 frames pass the report points 120 and 240 but not 360, hence two lines.
        std::vector<std::string> args = {"--frames", "250", "--widescreen", "16:9", "--widescreen-report", file};
        if (k) args.push_back("--interp-only");
        BenchRun r = bench_subprocess(args);
        // Stops here on a failed run, as its report would be missing or cut short.
        ASSERT_EQ(r.code, 0) << r.output;
        std::ifstream f(file);
        for (std::string line; std::getline(f, line);) lines[k].push_back(line);
    }
    // Must be fatal, since the checks below index both lines.
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_TRUE(tcp_reply_matches("{\"frame\":120,\"scene\":1,\"camera\":0,\"sprites\":#,\"spawns\":#,\"retains\":#,"
                        "\"failures\":0,\"overflow\":0,\"terrain_samples\":#,\"terrain_errors\":0,\"stage\":1,*}",
                        lines[0][0].c_str()))
        << lines[0][0];
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_EQ(lines[0][1].rfind("{\"frame\":240,", 0), 0u) << lines[0][1];
    // Whole lines are compared, so the counters left open by # above must also agree between the
    // two runs.
    EXPECT_EQ(lines[0], lines[1]);
}

// In this process, with the online seam set, the two commands that change
// the game refuse.
TEST(WidescreenTcpOnline, PokeAndStepRefuseOnline) {
    // The flag outlives the test body, so repeating the test in one process does not register the
    // commands a second time.
    static bool registered = false;
    if (!registered) {
        bk1_ws_register_commands(nullptr);
        registered = true;
    }
    int port = tcp_free_port();
    ASSERT_TRUE(cyc_tcp_listen(port));
    TcpClient c;
    ASSERT_TRUE(c.connect_to(port));
    // The session is set before anything is sent, so both commands are handled while it is online.
    bk1_net_set_session_for_test(true, false, 512);
    // Server and client share this process, so the server has to be polled while the client waits
    // for its lines.
    auto pump = [] { cyc_tcp_poll(); };
    // Both commands go out in one send, split by newlines, and must be answered one by one in the
    // same order.
    ASSERT_TRUE(c.send_text("{\"cmd\":\"ws_poke\",\"id\":1,\"addr\":0,\"value\":1}\n"
                            "{\"cmd\":\"ws_step\",\"id\":2}\n"));
    std::vector<std::string> got = c.lines(2, pump);
    // The session and the server are put back before the checks, so a fatal failure below cannot
    // leave them set for later tests.
    bk1_net_set_session_for_test(false, false, 256);
    cyc_tcp_stop();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "{\"id\":1,\"ok\":false,\"err\":\"Online gameplay cannot be changed through test commands\"}");
    EXPECT_EQ(got[1], "{\"id\":2,\"ok\":false,\"err\":\"Online gameplay cannot be advanced through test commands\"}");
}
