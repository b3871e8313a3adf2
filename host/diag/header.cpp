// Header lines of a session log: process, processors, CPU, executable,
// operating-system version and display adapters.
#include <cstring>
#include "host/diag/diag.h"
#include "host/diag/internal.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"

enum { kMaxAdapters = 8 };

void cyc_diag_write_header() {
    PlatOsVersion os;
    bool os_known = plat_os_version(&os);
    const char* running = cyc_diag.dump_thread_running ? "ready" : "unavailable";
    // The report writer is our own code, so it is there whenever the thread is.
    cyc_diag_log("%s pid=%lu minidump_handler=%s dbghelp=%s processors=%lu", os_known ? os.name : "unknown",
                 plat_process_id(), running, running, plat_processor_count());

    char cpu[512];
    bool sse2;
    if (plat_cpu_identity(cpu, sizeof cpu, &sse2) && strlen(cpu) < 511)
        cyc_diag_log("CPU=%s SSE2=%d", cpu, sse2 ? 1 : 0);

    // The file name alone: logs go with support requests and must not carry
    // the user's folders.
    char exe[CYC_DIAG_PATH_MAX];
    if (!plat_exe_path(exe, sizeof exe)) exe[0] = 0;
    const char* slash = strrchr(exe, '/');
    cyc_diag_log("executable=%s module_base=%p", slash ? slash + 1 : exe, plat_module_base((const void*)&cyc_diag_start));

    if (os_known) cyc_diag_log("%s version=%lu.%lu build=%lu", os.name, os.major, os.minor, os.build);

    PlatDisplayAdapter adapters[kMaxAdapters];
    int count = plat_display_adapters(adapters, kMaxAdapters);
    for (int i = 0; i < count; i++) cyc_diag_log("display adapter=%s flags=%lu", adapters[i].name, adapters[i].flags);
}
