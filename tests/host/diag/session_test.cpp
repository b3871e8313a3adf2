// Session log: file names and folders, header, heartbeats, stop and exit
// lines, and the copies of standard output and standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support.h"
#include "host/diag/diag.h"
#include "platform/fs.h"
#include "support/fixtures.h"
#include "support/program_copy.h"

namespace {

// Points a standard descriptor at a file (or /dev/null) in the child.
void point_fd(int fd, const char* path) {
    // The descriptor must be open already. If it were closed, open could return the same number,
    // dup2 would change nothing and close would shut it again. Otherwise closing f is right, since
    // dup2 gave fd its own reference.
    int f = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(f, fd);
    close(f);
}

}  // namespace

TEST(DiagSession, TwoStartsGiveTwoLogsWithCountersOneAndTwo) {
    std::string dir = fresh_temp_dir("diag_two");
    int status = run_child(dir, [] {
        // The repeated start must report success but open no second file; the count of two logs
        // below includes only the later session.
        if (!cyc_diag_start() || !cyc_diag_start()) return 10;  // the second is a no-op
        cyc_diag_log("first %d", 1);
        cyc_diag_stop();
        // A second stop must write nothing, which the check for exactly one stopped line in each
        // log covers.
        cyc_diag_stop();
        if (cyc_diag_active()) return 11;
        // Logging without a session is dropped, not kept for the next one: neither file may
        // contain this word.
        cyc_diag_log("lost");
        if (!cyc_diag_start()) return 12;
        cyc_diag_log("second %d", 2);
        cyc_diag_stop();
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    auto logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 2u);
    std::regex name(".*/corvane-[0-9]{8}-[0-9]{6}-[0-9]{3}-[0-9]+-([12])\\.log");
    // The matches hold iterators into the strings of logs, so logs must stay unchanged while they
    // are used.
    std::smatch m[2];
    ASSERT_TRUE(std::regex_match(logs[0], m[0], name)) << logs[0];
    ASSERT_TRUE(std::regex_match(logs[1], m[1], name)) << logs[1];
    // Both names matched a counter of 1 or 2, so unequal captures mean that each value occurs
    // once.
    EXPECT_NE(m[0][1], m[1][1]);
    for (const auto& path : logs) {
        std::string text = read_text_file(path);
        // The folder order is by name, not by session, so the counter at the end of the name
        // decides which texts to expect.
        bool first = path.find("-1.log") != std::string::npos;
        EXPECT_TRUE(std::regex_search(text, std::regex("^\\[diagnostics\\] session version=0\\.2\\.0 "
                                                       "revision=[0-9a-f]{40} pointer_bits=64 time=UTC "
                                                       "backend=cycle\n")))
            << text;
        EXPECT_TRUE(std::regex_search(text, std::regex("\\[diagnostics\\] [A-Za-z]+ pid=[0-9]+ "
                                                       "minidump_handler=ready dbghelp=ready processors=[1-9]")))
            << text;
        EXPECT_NE(text.find("[diagnostics] executable=cyc_diag_tests module_base="), std::string::npos) << text;
        EXPECT_NE(text.find(first ? "[diagnostics] first 1\n" : "[diagnostics] second 2\n"), std::string::npos);
        EXPECT_EQ(text.find(first ? "second" : "first"), std::string::npos);
        EXPECT_EQ(text.find("lost"), std::string::npos);
        // No heartbeat was given in these sessions, so the stop line reports zeros.
        EXPECT_EQ(lines_with(text, "diagnostics stopped frame=0 cycles=0 pc=0000").size(), 1u);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask removes the file type bits; what remains must be read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(DiagSession, HeartbeatsAtFrameOneAndEveryThreeHundredth) {
    std::string dir = fresh_temp_dir("diag_heartbeat");
    int status = run_child(dir, [] {
        cyc_diag_heartbeat(1, 5, 0x1234);  // before a session: nothing
        if (!cyc_diag_start()) return 10;
        // Frame 0 is a multiple of 300 but must give no line. Frame 1201 gives none either, yet
        // its values must be remembered for the exit and stop lines.
        for (uint64_t frame = 0; frame <= 1201; frame++)
            cyc_diag_heartbeat(frame, frame * 29781, (uint16_t)(0xC000 + frame));
        // Uses the values of the last heartbeat call, logged or not: 1201 x 29781 = 35766981
        // cycles, and 0xC000 + 1201 = 0xC4B1.
        cyc_diag_exit_line(7);
        cyc_diag_stop();
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    auto logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string text = read_text_file(logs[0]);
    std::vector<std::string> beats = lines_with(text, "heartbeat");
    std::vector<std::string> want;
    for (uint64_t frame : {1, 300, 600, 900, 1200}) {
        char line[128];
        snprintf(line, sizeof line, "[diagnostics] heartbeat frame=%llu cycles=%llu pc=%04X",
                 (unsigned long long)frame, (unsigned long long)frame * 29781, (unsigned)(0xC000 + frame));
        want.push_back(line);
    }
    // Comparing the whole list also proves that the call made before the session left no line, as
    // its cycles=5 would not match.
    EXPECT_EQ(beats, want);
    EXPECT_EQ(lines_with(text, "exit code=").at(0),
              "[diagnostics] exit code=7 frame=1201 cycles=35766981 pc=C4B1");
    EXPECT_EQ(lines_with(text, "stopped").at(0),
              "[diagnostics] diagnostics stopped frame=1201 cycles=35766981 pc=C4B1");
}

// The exit line keeps the at-exit hook quiet; without it the hook says so.
TEST(DiagSession, ProcessExitWithAndWithoutRecordedCode) {
    for (bool recorded : {true, false}) {
        std::string dir = fresh_temp_dir("diag_exit");
        int status = run_child(dir, [recorded] {
            if (!cyc_diag_start()) return 10;
            if (recorded) cyc_diag_exit_line(0);
            // exit runs the at-exit hooks, which the _exit in run_child would skip, so the return
            // after it is never reached.
            exit(0);
            return 0;
        });
        ASSERT_TRUE(exited_with(status, 0)) << status;
        auto logs = files_ending(dir, ".log");
        ASSERT_EQ(logs.size(), 1u);
        std::string text = read_text_file(logs[0]);
        // The hook's complaint must appear once when no code was recorded and not at all when
        // cyc_diag_exit_line came first.
        EXPECT_EQ(lines_with(text, "process exit without recorded return code").size(), recorded ? 0u : 1u);
        EXPECT_EQ(lines_with(text, "diagnostics stopped").size(), 1u) << "the at-exit hook stops the session";
    }
}

TEST(DiagSession, OutputToFileOrPipeStaysThereConsoleLikeOutputIsCopied) {
    std::string dir = fresh_temp_dir("diag_copy");
    std::string out_file = dir + "/stdout.txt";
    std::string err_file = dir + "/stderr.txt";
    // Standard output to a file, standard error to a character device.
    int status = run_child(dir, [&] {
        // Both descriptors are pointed away before the start, so that the session finds a file on
        // one and a character device on the other.
        point_fd(1, out_file.c_str());
        point_fd(2, "/dev/null");
        if (!cyc_diag_start()) return 10;
        printf("plain output line\n");
        fprintf(stderr, "plain error line\n");
        // This message could reach the log by two ways, written directly and through the copy of
        // standard error, so the log is checked for exactly one line.
        cyc_diag_eprintf("user message %d\n", 42);
        cyc_diag_stop();
        printf("after stop\n");
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    auto logs = files_ending(dir, ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = read_text_file(logs[0]);
    std::string out = read_text_file(out_file);
    // The file must hold both lines and nothing else, so the session neither took over this output
    // nor added lines of its own. The flush in run_child writes out whatever stdio still holds
    // before _exit.
    EXPECT_EQ(out, "plain output line\nafter stop\n");
    EXPECT_EQ(log.find("plain output line"), std::string::npos);
    EXPECT_NE(log.find("plain error line\n"), std::string::npos);
    EXPECT_EQ(lines_with(log, "user message 42").size(), 1u) << "copied once, not twice";
    EXPECT_NE(log.find("[diagnostics] session version="), std::string::npos);

    // Standard output to a character device, standard error to a file: the
    // user message goes to both, and output after the stop leaves the log.
    std::string dir2 = fresh_temp_dir("diag_copy2");
    std::string err2 = dir2 + "/stderr.txt";
    status = run_child(dir2, [&] {
        point_fd(1, "/dev/null");
        point_fd(2, err2.c_str());
        if (!cyc_diag_start()) return 10;
        // The two printf lines lie on either side of the stop. The first must reach the log even
        // if stdio still holds it when the stop is called, and the second must stay out.
        printf("console output line\n");
        cyc_diag_eprintf("user message %d\n", 43);
        cyc_diag_stop();
        printf("after stop\n");
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    logs = files_ending(dir2, ".log");
    ASSERT_EQ(logs.size(), 1u);
    log = read_text_file(logs[0]);
    EXPECT_NE(log.find("console output line\n"), std::string::npos);
    EXPECT_EQ(log.find("after stop"), std::string::npos);
    EXPECT_EQ(lines_with(log, "user message 43").size(), 1u);
    // An exact match shows that the session's own lines do not leak into the user's standard
    // error.
    EXPECT_EQ(read_text_file(err2), "user message 43\n");
}

TEST(DiagSession, UncreatableConfiguredFolderFailsWithoutFallingBack) {
    std::string root = fresh_temp_dir("diag_nofolder");
    // A regular file stands where a folder would be needed, so no folder can be made below it; on
    // Linux that is errno 20, ENOTDIR.
    std::string blocker = root + "/file";
    { FILE* f = fopen(blocker.c_str(), "w"); fclose(f); }
    std::string data_home = root + "/data";
    std::string err_file = root + "/stderr.txt";
    char exe[4096];
    ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
    std::string beside = std::string(exe).substr(0, std::string(exe).rfind('/')) + "/diagnostics";
    // Logs from other runs may already lie beside the program, so the test compares counts before
    // and after instead of expecting none.
    size_t logs_beside = files_ending(beside, ".log").size();

    int status = run_child(blocker + "/sub", [&] {
        // Gives the child a data folder that does not exist yet; if it exists afterwards, the host
        // fell back to it.
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        point_fd(2, err_file.c_str());
        if (cyc_diag_start()) return 10;
        if (cyc_diag_active()) return 11;
        // After the failed start a log call must be harmless, and cyc_diag_eprintf must still
        // reach standard error. The exact text checked below allows one error message and no
        // repeats.
        cyc_diag_log("nowhere");
        cyc_diag_eprintf("still shown\n");
        return 0;
    });
    ASSERT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(read_text_file(err_file), "[diagnostics] Cannot create a session log (errno=20)\nstill shown\n");
    struct stat st;
    EXPECT_NE(stat(data_home.c_str(), &st), 0) << "the data folder was not tried";
    EXPECT_EQ(files_ending(beside, ".log").size(), logs_beside) << "the folder beside the program was not tried";
}

// Without the variable the log goes beside the program: a copy of this test
// program in a test folder, started on this test alone, writes it there.
TEST(DiagSession, DefaultFolderIsBesideTheProgram) {
    // In the copy the comma expression stops the session and gives exit code 0, or 10 if the start
    // failed. _exit ends the copy here, so it runs neither the rest of the test nor the at-exit
    // hooks.
    if (getenv("CYC_DIAG_BESIDE_COPY")) _exit(cyc_diag_start() ? (cyc_diag_stop(), 0) : 10);  // the copy's part
    std::string root = fresh_temp_dir("diag_default");
    char exe[4096];
    ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
    std::string copy = program_in(root, exe);
    ASSERT_FALSE(copy.empty());
    std::string data_home = root + "/data";
    // Forks directly because the child's process id is needed for the file name below, and
    // run_child returns only the status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        unsetenv("CORVANE_DIAGNOSTICS_DIR");
        // Makes the copy take the branch at the top. Without it the copy would run the whole test
        // again and start yet another copy.
        setenv("CYC_DIAG_BESIDE_COPY", "1", 1);
        point_fd(1, "/dev/null");
        execl(copy.c_str(), copy.c_str(), "--gtest_filter=DiagSession.DefaultFolderIsBesideTheProgram",
              (char*)nullptr);
        // Reached only if execl fails. The child must end here and not go on as a second test
        // runner.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(exited_with(status, 0)) << status;
    // execl keeps the process id, so the log carries the id from fork and counter 1: process 4321
    // gives a name ending in -4321-1.log.
    std::string mark = "-" + std::to_string(pid) + "-1.log";
    EXPECT_EQ(files_ending(root + "/diagnostics", mark.c_str()).size(), 1u);
    struct stat st;
    EXPECT_NE(stat(data_home.c_str(), &st), 0) << "the data folder was not needed";
}
