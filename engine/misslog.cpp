// The miss log of interpreted ROM instruction starts, merged across runs.
#include "engine/misslog.h"
#include "engine/capture.h"
#include "engine/descriptor.h"
#include "engine/runner.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "platform/fs.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One line: true with (page, address, count) when it names a ROM start.
bool parse_line(const char* line, uint32_t pages, uint32_t* page, uint16_t* address, uint32_t* count) {
    // n starts at 1, so a line that gives no count adds one start.
    unsigned a, b, n = 1;
    uint32_t pg;
    // The prefix must be tested first: the plain forms below would read "4k:..." as the bare
    // address 4 and reject the line.
    if (strncmp(line, "4k:", 3) == 0) {
        if (sscanf(line, "4k:%x:%x %u", &a, &b, &n) < 2) return false;
        pg = a;
    } else if (sscanf(line, "%x:%x %u", &a, &b, &n) >= 2) {
        // This form numbers pages in pairs, and bit 12 of the address picks the half: "3:9ABC 5"
        // gives a = 3 and bit 1, so page 7. With a single page the mask turns both halves into
        // page 0. With no pages every value of a is refused.
        if (a >= (pages + 1) / 2) return false;
        pg = (a * 2 + ((b >> 12) & 1)) & (pages - 1);
    } else if (sscanf(line, "%x %u", &b, &n) >= 1) {
        // The range is checked before the cast, which would otherwise cut 18000 down to 8000. A
        // bare address has no page of its own, so it takes the one mapped there at the time of the
        // merge.
        if (b < 0x8000 || b > 0xFFFF) return false;
        int mapped = bus_prg_page((uint16_t)b);
        if (mapped < 0) return false;
        pg = (uint32_t)mapped;
    } else {
        return false;
    }
    // For the 4k form this is the only check of page and address; add_count indexes the table
    // without testing either.
    if (b < 0x8000 || b > 0xFFFF || pg >= pages) return false;
    *page = pg;
    *address = (uint16_t)b;
    *count = n;
    return true;
}

void add_count(uint32_t page, uint16_t address, uint32_t n) {
    // Each page has 32768 counters, so one page seen through different windows keeps separate
    // counts. Page 2 at $9ABC is 65536 + 6844 = 72380.
    uint32_t& c = miss_rom_counts[(uint64_t)page * 32768 + (address & 0x7FFF)];
    // Saturates instead of wrapping: with c at FFFFFFFE and n = 3, c exceeds FFFFFFFC and the
    // result is FFFFFFFF.
    c = c > 0xFFFFFFFFu - n ? 0xFFFFFFFFu : c + n;
}

}  // namespace

uint32_t cyc_miss_log_merge_text(const char* text) {
    // Allocates nothing itself: without counters from cyc_miss_log_enable the text is ignored.
    if (!miss_rom_counts || !text) return 0;
    uint32_t taken = 0, pages = cart.prg_pages;
    std::string line;
    for (const char* p = text; *p;) {
        const char* nl = strchr(p, '\n');
        size_t len = nl ? (size_t)(nl - p) : strlen(p);
        line.assign(p, len);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Steps over the newline only when there was one, so a last line without it ends the loop
        // on the terminator.
        p += len + (nl ? 1 : 0);
        uint32_t page, count;
        uint16_t address;
        // The '#' test also drops the header and the RAM section of an earlier log, so RAM starts
        // never enter the ROM counts.
        if (line.empty() || line[0] == '#' || !parse_line(line.c_str(), pages, &page, &address, &count)) continue;
        add_count(page, address, count);
        taken++;
    }
    return taken;
}

void cyc_miss_log_disable() {
    free(miss_rom_counts);
    free(miss_ram_counts);
    free(miss_ram_opcodes);
    // Null is how the other functions see that logging is off, so no freed pointer may stay here.
    miss_rom_counts = miss_ram_counts = nullptr;
    miss_ram_opcodes = nullptr;
}

bool cyc_miss_log_enable() {
    // Fresh counters for this run, sized for the cartridge loaded now.
    cyc_miss_log_disable();
    const uint64_t size = cyc_miss_index_size();
    // At least one element is requested, because calloc may return null for zero, which would look
    // like running out of memory.
    miss_rom_counts = (uint32_t*)calloc(size ? size : 1, sizeof(uint32_t));
    miss_ram_counts = (uint32_t*)calloc(65536, sizeof(uint32_t));
    // 32 bytes are 256 bits for each address, one bit per opcode value.
    miss_ram_opcodes = (uint8_t(*)[32])calloc(65536, 32);
    return miss_rom_counts && miss_ram_counts && miss_ram_opcodes;
}

bool cyc_miss_log_write(const char* path) {
    uint64_t size = cyc_miss_index_size();
    // Without counters, fresh ones are allocated, so the old file is still merged and rewritten,
    // with zero starts reported for this run. Call this once per cyc_miss_log_enable, since the
    // merge stays in the counters.
    if (!miss_rom_counts && !cyc_miss_log_enable()) {
        fprintf(stderr, "miss-log: out of memory\n");
        return false;
    }
    uint32_t found = 0;
    // Counted before the merge below, so that the summary covers this run and not the starts read
    // from the file.
    for (uint64_t i = 0; i < size; i++) found += miss_rom_counts[i] != 0;

    // What earlier runs wrote.
    if (FILE* f = plat_open_regular(path)) {  // never waits on a FIFO
        // The old log is read in full and closed before the path is replaced at the end. If it
        // can't be opened, the log holds this run alone.
        std::string text;
        while (char* line = cyc_text_read_line(f)) {
            text += line;
            text += '\n';
            free(line);
        }
        fclose(f);
        cyc_miss_log_merge_text(text.c_str());
    }

    const char* name = cyc_descriptor()->program_name;
    std::string out;
    cyc_text_append(&out,
           "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
           "# Written by %s --miss-log (merged across runs).\n",
           name && *name ? name : "cyc_interp");
    // Rising index order sorts the lines by page, then address, in the 4k form that parse_line
    // takes without needing the live mapping.
    for (uint64_t i = 0; i < size; i++) {
        if (!miss_rom_counts[i]) continue;
        uint32_t page;
        uint16_t address;
        cyc_miss_index_split(i, &page, &address);
        cyc_text_append(&out, "4k:%02X:%04X %u\n", page, address, miss_rom_counts[i]);
    }
    if (miss_ram_counts) {
        uint32_t ram = 0, single = 0, several = 0;
        for (uint32_t a = 0; a < 65536; a++) ram += miss_ram_counts[a] != 0;
        if (ram) {
            cyc_text_append(&out,
                   "#\n# %u RAM addresses also started an instruction this run (not seedable).\n"
                   "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n"
                   "# there; 1 means only operands change at that address.\n# address count opcodes\n",
                   ram);
            for (uint32_t a = 0; a < 65536; a++) {
                if (!miss_ram_counts[a]) continue;
                // Sums the set bits of the address's 256: two different opcode bytes there give 2,
                // which counts under several.
                uint32_t opcodes = 0;
                if (miss_ram_opcodes)
                    for (int k = 0; k < 32; k++) opcodes += (uint32_t)__builtin_popcount(miss_ram_opcodes[a][k]);
                (opcodes > 1 ? several : single)++;
                cyc_text_append(&out, "# %04X %u %u\n", a, miss_ram_counts[a], opcodes);
            }
            cyc_text_append(&out, "# %u addresses with one opcode, %u with several\n", single, several);
        }
    }
    if (!plat_write_file_atomic(path, out.data(), out.size())) return false;
    printf("miss-log: %u ROM addresses started an instruction on the interpreter this run -> %s\n", found, path);
    return true;
}
