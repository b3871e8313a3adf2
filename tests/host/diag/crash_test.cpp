// Crash path in forked children: crash line, crash report beside the log,
// exit code 3 after an abort, the default action after other signals, and
// no crash handling once the session stopped.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "support.h"
#include "host/diag/diag.h"
#include "host/diag/internal.h"
#include "support/fixtures.h"

namespace {

// Checks what the diagnostics leave behind when a process dies. Each test starts a session in a
// forked child with a fresh directory, crashes it in one particular way, and then the parent
// examines the wait status and the log and dump files. The children share a setup step that
// records a known heartbeat, so frame, cycles and pc in the crash line can be compared with fixed
// values. This string is put in the child's environment and must not turn up in either file.
const char kSecret[] = "s3cret-token-value-7781";

struct CrashFiles {
    std::string log, dump;
};

// Reads a file just when exactly one with that ending exists. With none or several the string
// stays empty, so a second dump makes the content checks fail too.
CrashFiles crash_files(const std::string& dir) {
    CrashFiles f;
    auto logs = files_ending(dir, ".log");
    auto dumps = files_ending(dir, ".dmp");
    if (logs.size() == 1) f.log = read_text_file(logs[0]);
    if (dumps.size() == 1) f.dump = read_text_file(dumps[0]);
    return f;
}

// Runs in the child. The result becomes its exit code: 10 means diagnostics did not start, which
// the parent can tell from 3 after an abort or from death by signal.
int start_with_state() {
    setenv("CYC_TEST_SECRET", kSecret, 1);
    if (!cyc_diag_start()) return 10;
    // These numbers come back in the crash line as frame=5 cycles=1234 pc=C123.
    cyc_diag_heartbeat(5, 1234, 0xC123);
    return 0;
}

// volatile keeps the compiler from knowing the address, so the write really happens. Address 16
// lies in the unmapped first page and shows up as fault_address 0x10.
volatile uintptr_t bad_address = 16;
void segfault() { *(volatile int*)bad_address = 1; }

}  // namespace

TEST(DiagCrash, AbortWritesCrashLineAndReportAndExitsWithThree) {
    std::string dir = fresh_temp_dir("diag_abort");
    int status = run_child(dir, [] {
        if (int rc = start_with_state()) return rc;
        abort();
        // Gives the lambda a result on this path; if abort ever returned, the child would exit
        // with 0 and fail the check for 3.
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    CrashFiles f = crash_files(dir);
    EXPECT_TRUE(std::regex_search(f.log, std::regex("\n\\[diagnostics\\] CRASH exception=0xE0000001 "
                                                    "address=0x[0-9A-F]+ thread=[0-9]+ frame=5 "
                                                    "cycles=1234 pc=C123\n")))
        << f.log;
    EXPECT_NE(f.log.find("\n[diagnostics] minidump=written win32_error=0\n"), std::string::npos) << f.log;
    // A crash must not also log the line of an orderly stop.
    EXPECT_EQ(f.log.find("diagnostics stopped"), std::string::npos);
    ASSERT_FALSE(f.dump.empty());
    // rfind with position 0 tests for a prefix: the dump has to open with this line.
    EXPECT_EQ(f.dump.rfind("exception=0xE0000001 frame=5 cycles=1234 pc=C123\n", 0), 0u) << f.dump;
    EXPECT_NE(f.dump.find("signal=6 name=SIGABRT"), std::string::npos);
    EXPECT_NE(f.dump.find("\nregisters:\n"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_TRUE(std::regex_search(f.dump, std::regex("\nrip=0x[0-9A-F]{16}\n")));
#endif
    EXPECT_NE(f.dump.find("\nbacktrace:\n"), std::string::npos);
    EXPECT_NE(f.dump.find("\nmemory map:\n"), std::string::npos);
    EXPECT_NE(f.dump.find("[stack]"), std::string::npos) << "the map is copied whole";
    EXPECT_EQ(f.log.find(kSecret), std::string::npos);
    EXPECT_EQ(f.dump.find(kSecret), std::string::npos);
}

TEST(DiagCrash, SegfaultWritesCrashLineThenTakesTheDefaultAction) {
    std::string dir = fresh_temp_dir("diag_segv");
    int status = run_child(dir, [] {
        if (int rc = start_with_state()) return rc;
        segfault();
        return 0;
    });
    // Unlike the abort case, the process must die from the signal itself, so that a parent or
    // shell still sees a segfault.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    CrashFiles f = crash_files(dir);
    // For signals other than the abort, the exception field is the signal number: 0x0B = 11 =
    // SIGSEGV.
    EXPECT_TRUE(std::regex_search(f.log, std::regex("\\[diagnostics\\] CRASH exception=0x0000000B "
                                                    "address=0x[0-9A-F]+ thread=[0-9]+ frame=5 cycles=1234 "
                                                    "pc=C123\n")))
        << f.log;
    EXPECT_NE(f.log.find("[diagnostics] minidump=written win32_error=0\n"), std::string::npos);
    // code=1 is SEGV_MAPERR, an address with no mapping, as expected for 16.
    EXPECT_NE(f.dump.find("signal=11 name=SIGSEGV code=1 fault_address=0x0000000000000010"), std::string::npos)
        << f.dump;
    // The backtrace passes through the faulting instruction.
    std::smatch m;
    // Leading zeros are left out of the capture because the backtrace prints addresses without
    // padding. It also uses lower case, hence the conversion below.
    ASSERT_TRUE(std::regex_search(f.dump, m, std::regex("instruction=0x0*([0-9A-F]+)")));
    std::string ip = m[1].str();
    for (char& c : ip) c = (char)tolower(c);
    size_t trace = f.dump.find("\nbacktrace:\n");
    size_t map = f.dump.find("\nmemory map:\n");
    // A missing backtrace heading gives npos, which fails here before substr could throw on it.
    ASSERT_LT(trace, map);
    EXPECT_NE(f.dump.substr(trace, map - trace).find("[0x" + ip + "]"), std::string::npos) << f.dump;
}

// A crash on another thread: reported with that thread's id, once.
TEST(DiagCrash, CrashOnAnotherThread) {
    std::string dir = fresh_temp_dir("diag_thread");
    int status = run_child(dir, [] {
        if (int rc = start_with_state()) return rc;
        // The join does not return, since the fault on the worker ends the whole process.
        std::thread t(segfault);
        t.join();
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    CrashFiles f = crash_files(dir);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(f.log, m, std::regex("CRASH exception=0x0000000B address=\\S+ thread=([0-9]+) ")))
        << f.log;
    std::regex pid_in_name("pid=([0-9]+) ");
    std::smatch p;
    ASSERT_TRUE(std::regex_search(f.log, p, pid_in_name));
    // On Linux the main thread's id equals the process id, so a different number shows that the
    // faulting thread was recorded.
    EXPECT_NE(m[1].str(), p[1].str()) << "the worker's thread id, not the main thread's";
    EXPECT_EQ(lines_with(f.log, "CRASH").size(), 1u);
    EXPECT_EQ(lines_with(f.log, "minidump=written").size(), 1u);
}

// After a stop the handlers are gone: an abort is a plain abort, no dump.
TEST(DiagCrash, StoppedSessionHandlesNoCrash) {
    std::string dir = fresh_temp_dir("diag_stopped");
    int status = run_child(dir, [] {
        if (int rc = start_with_state()) return rc;
        cyc_diag_stop();
        abort();
        return 0;
    });
    // Death by SIGABRT, not exit code 3, shows that the crash handler no longer steps in.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    CrashFiles f = crash_files(dir);
    EXPECT_EQ(f.log.find("CRASH"), std::string::npos);
    EXPECT_TRUE(files_ending(dir, ".dmp").empty());
}

// A dump path taken by another file: the dump fails with the system error
// and the other file is left as it was.
TEST(DiagCrash, DumpThatCannotBeCreatedIsReportedAsFailed) {
    std::string dir = fresh_temp_dir("diag_dumpfail");
    int status = run_child(dir, [] {
        if (int rc = start_with_state()) return rc;
        // dump_path is known once the session has started, so the file is planted after that and
        // before the abort. O_EXCL makes sure that the test itself created it.
        int fd = open(cyc_diag.dump_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        // 11 marks a failed setup, apart from the 10 of start_with_state.
        if (fd < 0 || write(fd, "mine", 4) != 4) return 11;
        close(fd);
        abort();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The exit code stays 3 even though no dump could be written.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    CrashFiles f = crash_files(dir);
    EXPECT_NE(f.log.find("CRASH exception=0xE0000001"), std::string::npos);
    // 17 is EEXIST on Linux: the dump is created exclusively and does not overwrite a file.
    EXPECT_NE(f.log.find("[diagnostics] minidump=failed win32_error=17\n"), std::string::npos) << f.log;
    EXPECT_EQ(f.dump, "mine");
}
