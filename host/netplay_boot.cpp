// Capability and boot exchange of online play: each guest proves to the host
// that it runs the same executable on the same cartridge with a qualified
// machine profile ("NESCAP2"); the host answers with the boot blob
// ("NESBOOT2") carrying its session text and battery save data, which every
// seat checks and applies before the first tick.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/present.h"
#include "engine/session.h"
#include "game/module/module.h"
#include "host/netplay_internal.h"
#include "host/netplay_state.h"
#include "machine/engine_calls.h"
#include "machine/machine.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "mods/api.h"
#include "netplay/identity.h"
#include "netplay/session.h"
#include "netplay/sha256.h"

namespace {

// 32 bytes of fields, then the 32-byte build hash and the 32-byte cartridge hash, which makes 96.
constexpr size_t kCapsSize = 96;
// 64 bytes of fields and text digest, then four seat records: 64 + 4 * 96 = 448. The session text
// starts here, so a change to the record size or seat count moves it; the seat offsets below spell
// 96 out and must follow.
constexpr size_t kBlobHeader = 448;

// Writes the low byte first whatever the machine's byte order, and needs no alignment: 448 (0x1C0)
// becomes C0 01 00 00.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more shifted
// by 24 would overflow a signed int.
uint32_t get32(const uint8_t* p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t local_profile_bit() { return nes_netplay_profile_bit(ppu_implementation_name()); }

// An occupied mask of zero means that the seats are filled from 0 up: 2 seats give (1 << 2) - 1 =
// 3, bits 0 and 1.
uint32_t seat_mask() { return nes_net.occupied ? nes_net.occupied : (1u << nes_net.seats) - 1; }

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool caps_magic(const uint8_t* r) { return memcmp(r, "NESCAP2", 8) == 0 && get32(r + 24) == 1; }

// Returns the -1 that the boot step and the blob builder use for a refusal, so callers can record
// the reason and leave in one statement.
int boot_refuse(const char* reason) {
    nes_net_refuse(reason);
    return -1;
}

// Set by the blob check when it knows a more precise reason than the default.
bool g_precise_reason;

} // namespace

// Fills the record from the running machine. Offsets 8 to 31 hold six 32-bit fields, 32 to 63 the
// build hash and 64 to 95 the cartridge hash. nes_netplay_caps_check reads the same offsets, so
// both must change together.
void nes_netplay_host_caps(NesNetCaps* out) {
    uint8_t* r = out->bytes;
    memset(r, 0, kCapsSize);
    memcpy(r, "NESCAP2", 8);
    put32(r + 8, 2);
    // The feature bits and the core count are carried for the NET_HOST_CAPS log line; the
    // capability check does not compare them, so seats with different processors can still match.
    uint32_t features = (SDL_HasSSE2() ? 1u : 0) | (SDL_HasSSE3() ? 2u : 0) | (SDL_HasSSE41() ? 4u : 0) |
                        (SDL_HasSSE42() ? 8u : 0) | (SDL_HasAVX() ? 16u : 0) | (SDL_HasAVX2() ? 32u : 0) |
                        (SDL_HasNEON() ? 64u : 0);
    put32(r + 12, features);
    put32(r + 16, 3);
    put32(r + 20, local_profile_bit());
    put32(r + 24, 1);
    put32(r + 28, static_cast<uint32_t>(SDL_GetCPUCount()));
    memcpy(r + 32, nes_build_sha256(), 32);
    const char* hex = nes_rom_sha256_hex();
    // Without a 64-digit hash the cartridge bytes keep the zeros from the memset. Otherwise two
    // digits make one byte: "a7" gives 10 << 4 | 7 = 167.
    if (hex && strlen(hex) == 64) {
        for (int i = 0; i < 32; ++i) {
            int hi = hexval(hex[2 * i]), lo = hexval(hex[2 * i + 1]);
            r[64 + i] = hi < 0 || lo < 0 ? 0 : static_cast<uint8_t>(hi << 4 | lo);
        }
    }
}

// Returns 1 for a record this seat can play with, else 0. It rebuilds the local record on each
// call and compares against that, so it also works on the seat's own record.
int nes_netplay_caps_check(const uint8_t* record, size_t size) {
    if (!record || size != kCapsSize || !caps_magic(record)) return 0;
    NesNetCaps local;
    nes_netplay_host_caps(&local);
    uint32_t bit = local_profile_bit();
    if (!nes_netplay_profile_qualified(bit, bit, get32(record + 20))) return 0;
    // The 64 bytes from offset 32 cover both hashes, so a different build or a different cartridge
    // fails in one comparison.
    if (memcmp(record + 32, local.bytes + 32, 64) != 0) return 0;
    // A build hash of nothing but zeros is refused, since two builds that both lack a hash would
    // pass the comparison above.
    for (int i = 32; i < 64; ++i)
        if (record[i]) return 1;
    return 0;
}

// Layout: two 32-bit region sizes, then the bytes of region 0 and region 1. With regions of 8192
// and 0 bytes the blob is 8200 bytes. *size is set on success only.
uint8_t* nes_netplay_sram_blob(size_t* size) {
    size_t a = mach_save_data_size(0), b = mach_save_data_size(1);
    uint8_t* blob = static_cast<uint8_t*>(malloc(8 + a + b));
    if (!blob) return nullptr;
    put32(blob, static_cast<uint32_t>(a));
    put32(blob + 4, static_cast<uint32_t>(b));
    if ((a && !mach_save_data_read(0, blob + 8, a)) || (b && !mach_save_data_read(1, blob + 8 + a, b))) {
        free(blob);
        return nullptr;
    }
    *size = 8 + a + b;
    return blob;
}

int nes_netplay_sram_apply(const uint8_t* blob, size_t size) {
    if (!blob || size < 8) return 0;
    size_t a = get32(blob), b = get32(blob + 4);
    // Both region sizes and the total must match this machine before the first write, so a blob
    // for another save layout changes nothing.
    if (a != mach_save_data_size(0) || b != mach_save_data_size(1) || size != 8 + a + b) return 0;
    if (a && !mach_save_data_write(0, blob + 8, a)) return 0;
    if (b && !mach_save_data_write(1, blob + 8 + a, b)) return 0;
    return 1;
}

// Returns 1 when the blob is accepted and applied, 0 when refused. It is more than a test: it
// applies the session text and writes save data. The cheap comparisons come first, and save data
// is written after the other checks have passed. The host runs its own blob through here too,
// before sending it.
int nes_netplay_check_boot_blob(const uint8_t* blob, size_t size) {
    g_precise_reason = false;
    // 1: header fields.
    if (!blob || size < kBlobHeader || memcmp(blob, "NESBOOT2", 8) != 0 || get32(blob + 8) != 2 ||
        get32(blob + 12) != static_cast<uint32_t>(nes_net.seats) || get32(blob + 20) != local_profile_bit() ||
        get32(blob + 16) != seat_mask())
        return 0;
    // 2: the session text.
    uint32_t l = get32(blob + 24), s = get32(blob + 28);
    // l counts the terminator, so the text has 1 to 511 characters. The sum is made in 64 bits so
    // that large lengths cannot wrap: 100 characters and 8200 bytes of save data need exactly 448
    // + 101 + 8200 = 8749 bytes.
    if (l < 2 || l > 512 || static_cast<uint64_t>(size) != kBlobHeader + static_cast<uint64_t>(l) + s) return 0;
    const char* text = reinterpret_cast<const char*>(blob + kBlobHeader);
    // The one zero byte must be the last. An earlier one would end the string functions below
    // before the text that the digest covers.
    if (text[l - 1] != 0 || memchr(text, 0, l - 1)) return 0;
    uint8_t digest[32];
    nes_sha256(text, l - 1, digest);
    if (memcmp(digest, blob + 32, 32) != 0) return 0;
    // 3: every seat's capability record.
    for (int seat = 0; seat < nes_net.seats && seat < 4; ++seat) {
        if (!((seat_mask() >> seat) & 1u)) continue;
        const uint8_t* r = blob + 64 + 96 * seat;
        if (!nes_netplay_caps_check(r, kCapsSize)) return 0;
        fprintf(stderr, "NET_HOST_CAPS seat=%d compiled_arch=%u cpu_features=%08x backends=%x qualified_profiles=%x cores=%u\n",
                seat, get32(r + 8), get32(r + 12), get32(r + 16), get32(r + 20), get32(r + 28));
    }
    // 4: the reference a lobby launch carries.
    char ref[64];
    nes_session_reference(text, ref);
    // An empty stored reference skips this comparison.
    if (nes_net.reference[0] && strcmp(ref, nes_net.reference) != 0) return 0;
    // 5: apply the host's text.
    char message[160];
    if (!cyc_session_apply(text, message, sizeof message)) {
        fprintf(stderr, "nes_netplay: host configuration unavailable: %s\n", message);
        return 0;
    }
    // 6-7: the game profile's seats and spectators.
    int profile_seats = nes_net_profile_seats();
    // A profile with a fixed seat count needs exactly that many seats, filled from 0 without a
    // gap. With 2 seats the mask must be 3. A count of 0 sets no such demand.
    if (profile_seats && (nes_net.seats != profile_seats || seat_mask() != (1u << nes_net.seats) - 1)) {
        nes_net_refuse("profile_player_count");
        // Tells nes_netplay_boot_step that a reason is already recorded, so it does not follow
        // with the general bootstrap_profile_mismatch.
        g_precise_reason = true;
        return 0;
    }
    if (nes_net.spectator && nes_net_spectators_unqualified()) {
        nes_net_refuse("capabilities_spectator_unqualified");
        g_precise_reason = true;
        return 0;
    }
    // 8: our text now must be the host's.
    char own[512];
    int n = cyc_session_write(own, sizeof own);
    // Writing the settings back and comparing the whole text catches a value that was accepted but
    // did not come out the same as the host's.
    if (n < 1 || n > 511 || strcmp(own, text) != 0) return 0;
    // 9: local-only features.
    if (const char* name = mod_local_only_first()) {
        fprintf(stderr, "nes_netplay: local-only feature: %s\n", name);
        return 0;
    }
    // 10: battery save data.
    if (s > 0 && !nes_netplay_sram_apply(blob + kBlobHeader + l, s)) return 0;
    // 11: sealed.
    snprintf(nes_net.session_text, sizeof nes_net.session_text, "%s", text);
    fprintf(stderr, "NET_PROFILE_SEALED profile=%s revision=1 input=2 reference=%s exact_build=1\n",
            nes_netplay_profile_name(ppu_implementation_name()), ref);
    return 1;
}

// The host's boot blob: header, session text, save data.
static int build_boot_blob() {
    size_t sram_size = 0;
    uint8_t* sram = nullptr;
    if (nes_net.sram_sync == 1) {
        sram = nes_netplay_sram_blob(&sram_size);
        if (!sram) return boot_refuse("bootstrap_storage");
    }
    size_t text_len = strnlen(nes_net.session_text, sizeof nes_net.session_text);
    if (text_len >= 512 || text_len < 1) {
        free(sram);
        return boot_refuse("bootstrap_storage");
    }
    uint32_t l = static_cast<uint32_t>(text_len + 1);
    size_t size = kBlobHeader + l + sram_size;
    // The zeroed buffer supplies the terminator after the text and leaves the records of unknown
    // seats as zeros; neither is written below.
    uint8_t* b = static_cast<uint8_t*>(calloc(1, size));
    if (!b) {
        free(sram);
        return boot_refuse("bootstrap_storage");
    }
    memcpy(b, "NESBOOT2", 8);
    put32(b + 8, 2);
    put32(b + 12, static_cast<uint32_t>(nes_net.seats));
    put32(b + 16, seat_mask());
    put32(b + 20, local_profile_bit());
    put32(b + 24, l);
    put32(b + 28, static_cast<uint32_t>(sram_size));
    nes_sha256(nes_net.session_text, text_len, b + 32);
    for (int seat = 0; seat < 4; ++seat)
        if ((nes_net.caps_known >> seat) & 1u) memcpy(b + 64 + 96 * seat, nes_net.seat_caps[seat].bytes, kCapsSize);
    memcpy(b + kBlobHeader, nes_net.session_text, text_len);
    if (sram_size) memcpy(b + kBlobHeader + l, sram, sram_size);
    free(sram);
    free(nes_net.boot_blob);
    nes_net.boot_blob = b;
    nes_net.boot_blob_size = size;
    return 0;
}

// One non-blocking pass of the exchange, called again until it returns 1 (sealed) or -1 (refused);
// 0 means still waiting. Guest players send their record, the host collects them and answers with
// the blob. Progress is kept in nes_net, so repeated calls do not redo finished steps.
int nes_netplay_boot_step() {
    // 1-2: sealed already; our own record.
    if (nes_net.sealed) return 1;
    QnetSession* s = nes_net.session;
    int local = static_cast<int>(nes_net.local_seat);
    if (!nes_net.caps_built) {
        nes_netplay_host_caps(&nes_net.local_caps);
        nes_net.caps_built = true;
        // The record is checked against itself, which catches a missing profile bit or build hash
        // here, before anything is sent.
        if (!local_profile_bit() || !nes_netplay_caps_check(nes_net.local_caps.bytes, kCapsSize))
            return boot_refuse("host_capability_unqualified");
        if (!nes_net.spectator) {
            nes_net.seat_caps[local] = nes_net.local_caps;
            nes_net.caps_known |= 1u << local;
        }
    }
    // 3: a guest player sends its record.
    if (!nes_net.spectator && local != 0 && !nes_net.caps_sent &&
        qnet_state_send(s, 5, 0, nes_net.local_caps.bytes, kCapsSize) >= 0)
        nes_net.caps_sent = true;
    // 4: finished transfers.
    int seat = 0;
    uint8_t op = 0, value = 0;
    const uint8_t* blob = nullptr;
    uint32_t size = 0;
    while (qnet_state_poll(s, &seat, &op, &value, &blob, &size)) {
        if (op == 5) {
            if (seat != local) {
                // Only the host, as a player, takes records, and only from occupied seats. The
                // range test on seat comes before the shift and guards the array index below.
                bool ok = local == 0 && !nes_net.spectator && seat >= 0 && seat < nes_net.seats &&
                          ((seat_mask() >> seat) & 1u) && size == kCapsSize && caps_magic(blob) &&
                          nes_netplay_caps_check(blob, size);
                if (!ok) return boot_refuse("peer_capability_mismatch");
                // The record is copied out before the transfer it points into is cancelled.
                memcpy(nes_net.seat_caps[seat].bytes, blob, kCapsSize);
                nes_net.caps_known |= 1u << seat;
            }
            qnet_state_cancel(s, seat, 0);
            continue;
        }
        if (op == 2) {
            if (!nes_netplay_check_boot_blob(blob, size)) {
                if (!g_precise_reason) nes_net_refuse("bootstrap_profile_mismatch");
                return -1;
            }
            qnet_state_cancel(s, seat, 0);
            nes_net.sealed = true;
            return 1;
        }
        return boot_refuse("unexpected_bootstrap_blob");
    }
    // 5: the host sends the boot blob once every seat's record is known.
    if (local == 0 && !nes_net.spectator && (nes_net.caps_known & seat_mask()) == seat_mask() && !nes_net.blob_sent) {
        if (!nes_net.boot_blob && build_boot_blob() != 0) return -1;
        if (!nes_net.blob_sent_checked) {
            if (!nes_netplay_check_boot_blob(nes_net.boot_blob, nes_net.boot_blob_size))
                return boot_refuse("host_profile_refused");
            nes_net.blob_sent_checked = true;
        }
        // Sending does not seal the host. In this function sealed is set only where the poll hands
        // over an op 2 transfer, so the host returns 0 here as well.
        if (qnet_state_send(s, 2, 0, nes_net.boot_blob, static_cast<uint32_t>(nes_net.boot_blob_size)) >= 0)
            nes_net.blob_sent = true;
    }
    return 0;
}

// Blocks until the boot step seals the session (0) or the start fails (-1). It also returns 0 at
// once when online play is inactive.
int nes_netplay_wait_boot() {
    long timeout = 30000;
    if (const char* v = getenv("NES_NET_CONNECT_TIMEOUT_MS")) {
        char* end = nullptr;
        // Base 0 also accepts hex, so 0x7530 means 30000. Text without a number keeps the default,
        // and zero or a negative value turns the time limit off.
        long n = strtol(v, &end, 0);
        if (*v && end != v) timeout = n;
    }
    uint32_t start = SDL_GetTicks();
    if (!nes_netplay_active()) return 0;
    // A negative value means undecided: save data is sent if either region has a size. This must
    // be settled before the host builds its blob, which includes save data only at 1.
    if (nes_net.sram_sync < 0) nes_net.sram_sync = mach_save_data_size(0) || mach_save_data_size(1) ? 1 : 0;
    for (;;) {
        qnet_session_pump(nes_net.session);
        if (qnet_session_is_running(nes_net.session)) {
            int r = nes_netplay_boot_step();
            if (r < 0) return -1;
            if (r == 1) {
                fprintf(stderr, "nes_netplay: boot barrier passed after %u ms (sram=%s)\n", SDL_GetTicks() - start,
                        nes_net.sram_sync == 1 ? "host-authoritative" : "none");
                return 0;
            }
        }
        // This loop holds the thread, so it has to read window events itself or the player could
        // not leave. Other events polled here are dropped.
        if (SDL_WasInit(SDL_INIT_EVENTS)) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) {
                if (ev.type == SDL_QUIT || (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE)) {
                    nes_net_refuse("left_before_boot");
                    return -1;
                }
            }
        }
        // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        uint32_t elapsed = SDL_GetTicks() - start;
        if (timeout > 0 && elapsed > static_cast<uint32_t>(timeout)) {
            fprintf(stderr, "nes_netplay: peers not connected after %u ms — returning to the lobby\n", elapsed);
            nes_net_refuse("connect_timeout");
            return -1;
        }
        SDL_Delay(1);
    }
}

// Puts the machine side in its starting condition, then waits for the exchange. The result is that
// of nes_netplay_wait_boot, or 0 when online play is inactive.
int nes_netplay_admit() {
    if (!nes_netplay_active()) return 0;
    trace_on = 1;
    mach_audio_enable(game_module_audio_rate(48000));
    cyc_present_apply_pending();
    uint8_t zero[4] = {0, 0, 0, 0};
    uint32_t zero_ext[4] = {0, 0, 0, 0};
    // Both pad sets are cleared for all four seats before the wait, so input set earlier on this
    // seat is not carried into the session.
    game_module_set_pads(zero, 4);
    game_module_set_ext_pads(zero_ext, 4);
    nes_netplay_state_invalidate();
    return nes_netplay_wait_boot();
}
