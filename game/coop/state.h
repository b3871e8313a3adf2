// Co-op play state: the seat records, the captured sprite layers and the
// one block (CoopState) that holds every co-op field and is saved verbatim
// as the state section "bk1.coop".
#pragma once
#include <cstddef>
#include <cstdint>

// BK1_COOP_PERSONAL_MAX is the fixed room in each seat record, so a list of another length does
// not change the saved layout. The RAM size covers $0000-$07FF.
enum { BK1_COOP_PERSONAL_MAX = 768, BK1_COOP_PERSONAL_COUNT = 376, BK1_COOP_RAM_SIZE = 0x800 };

// One seat's share of the game: its bytes of RAM plus the co-op fields. The personal bytes carry
// no addresses, so a saved record is only meaningful with the same list in the same order.
struct CoopSeat {
    uint8_t personal[BK1_COOP_PERSONAL_MAX];  // byte i: value of personal list entry i
    // The masked pad last fed to the game; bk1_coop_feed_pads compares against it to find newly
    // pressed buttons.
    uint8_t prev_pad;
    // The host pad with its bits reversed, refreshed by bk1_coop_input while co-op is on.
    uint8_t pad;
    uint8_t dead;
    uint8_t blast;
    uint8_t death_y;
    uint8_t death_x_hi;
    uint8_t death_x_lo;
    uint8_t death_kind;
    uint8_t death_flags;
    uint8_t death_anim;
    uint8_t death_timer;
    // Any value but 0 keeps the seat from being stepped as the other seat.
    uint8_t teleport;  // 0 none, 1 beaming out, 2 gone, 3 beaming in, 4 landing
    uint8_t teleport_count;
    uint8_t teleport_moved;
    // Fourteen single bytes follow the 768 personal ones, so this starts at the even offset 782
    // and the compiler adds no hidden padding.
    int16_t teleport_y;
    int16_t target_y;
};

// Carries its own pattern and palette bytes beside the position, 2 + 4 + 32 + 4 = 42 bytes.
struct CoopSpriteRecord {
    int16_t x;
    uint8_t y;
    uint8_t attributes;
    uint8_t height;
    uint8_t owner;
    uint8_t pattern[32];
    uint8_t palette[4];
};

struct CoopSpriteLayer {
    // One bit per record, 64 of each. Writing 0 here empties the layer without clearing the
    // records.
    uint64_t valid;
    int16_t x_shift;
    // For the guest layer, the camera of the seat being drawn, set by bk1_coop_run_isolated before
    // the draw routine runs.
    uint16_t camera;
    uint8_t oam[256];
    CoopSpriteRecord records[64];
    // The fields before this end at 2956; four named bytes bring the size to 2960, a multiple of
    // the 8 that valid needs for alignment.
    uint8_t padding[4];
};

// The spare byte puts pc at the even offset 6, so the record has no unnamed gap.
struct CoopHandoffRegs {
    uint8_t a, x, y, s, p, spare;
    uint16_t pc;
};

// Because the block is copied byte for byte, it holds no pointers and its padding is named. A
// changed size makes older sections fail the exact length test in bk1_coop_check; a new field also
// needs an offset assertion below and a range check in the section code.
struct CoopState {
    uint8_t tag[4];  // "BCOC"
    uint8_t enabled_at_save;
    uint8_t ready;
    // The value of $0031 at the last activation. When the game's byte differs,
    // bk1_coop_step_other_seat sets both seats up again.
    uint8_t activation_stage;
    // The seat whose personal bytes are in game RAM at the moment. It departs from anchor while
    // the other seat runs and is set back afterwards.
    uint8_t current_seat;
    // Set during an isolated run, which stops bk1_coop_step_other_seat from starting another step
    // inside it.
    uint8_t stepping;
    uint8_t capture_phase;
    uint8_t p1_rook_at_save;
    // The seat the game itself plays in its normal frame; the co-op step runs the other one,
    // anchor ^ 1.
    uint8_t anchor;
    uint8_t independent_at_save;
    uint8_t zero;
    CoopSeat seats[2];
    // Two seats of 786 bytes from offset 14 end at 1586; six bytes more reach 1592, a multiple of
    // 8 for the first layer's 64-bit mask.
    uint8_t padding0[6];
    CoopSpriteLayer guest_pending;
    CoopSpriteLayer guest_shown;
    CoopSpriteLayer split_pending[2];
    CoopSpriteLayer split_shown[2];
    uint8_t oam_snapshot[256];
    uint8_t split_request;
    uint8_t split_done;
    uint8_t capture_valid;
    // One bit per seat. The step clears it once the room change is over, after marking held
    // buttons as already seen.
    uint8_t room_pending_mask;
    uint8_t controller_completed;
    uint8_t saved_object_mask;
    uint8_t saved_0440[2][16];
    uint8_t saved_0640[2][16];
    uint8_t saved_06a0[2][16];
    uint8_t wait_both_at_save;
    // Bit n means seat n waits at a link for its partner: 0 for none, 1 for seat 0, 2 for seat 1.
    // The link arrays below are indexed by that seat.
    uint8_t link_wait_mask;
    uint8_t link_direction[2];
    uint8_t link_page[2];
    uint8_t link_y[2];
    uint8_t link_flags[2];
    uint16_t link_camera[2];
    uint8_t padding1[4];
    uint64_t capture_drawn;
    uint8_t capture_oam[64][4];
    uint64_t phase0_drawn;
    uint8_t phase0_oam[64][4];
    // -1 to 63, which is why it is signed.
    int16_t player_sprite_index;
    uint8_t player_first_oam;
    uint8_t player_sprites_seen;
    uint8_t capture_open;
    uint8_t padding2[3];
    // Bit i is set once test poke i has been applied. It is saved with the block, so a loaded
    // state does not repeat pokes it already had.
    uint32_t test_poke_mask;
    CoopHandoffRegs handoff_regs;
    // 0 when no hand-off is in progress; the saved registers and saved_0054 are range-checked only
    // for 1 to 3.
    uint8_t handoff_phase;
    uint8_t handoff_done;
    uint8_t saved_0054;
    uint8_t saved_002f;
    uint8_t saved_zero_page[14];
    uint8_t saved_009a;
    uint8_t boss_swap;
    uint8_t boss_slot;
    uint8_t boss_s;
    uint8_t draw_swap;
    uint8_t draw_seat;
    uint8_t draw_s;
    uint8_t draw_0054;
    uint8_t refill_swap;
    uint8_t refill_bumped;
    uint8_t refill_06a0[16];
    uint8_t owner[32];
    uint32_t owner_mask;
    uint16_t live_enemy_mask;
    uint8_t padding3[2];
    uint8_t wiping;
    uint8_t retry;
    uint8_t game_over;
    uint8_t checkpoint;
    uint8_t deferred_wipe;
    uint8_t last_dead;
    // Kept apart from presented_seat, which is the one the report prints.
    uint8_t shown_seat;
    uint8_t presented_seat;
    uint8_t pending_guest_owner;
    uint8_t guest_owner;
    uint8_t intro;
    uint8_t withdrawn_mask;
    uint8_t revive_mask;
    uint8_t hold[2];
    uint8_t released[2];
    uint8_t select_prev[2];
    uint8_t padding4[5];
    // From here on the fields are 64-bit counters, reached at offset 20384 through the five
    // padding bytes above. Pairs are indexed by seat.
    uint64_t withdrawals[2];
    uint64_t rejoins[2];
    uint64_t revivals[2];
    uint64_t handoffs;
    uint64_t wipes;
    uint64_t retries;
    uint64_t updates;
    // Raised when a step cannot finish, for example when the map is not ready, a scroll cannot be
    // prepared or the stack has no room.
    uint64_t failures;
    uint64_t deaths[2];
};

// Turns a moved field into a compile error that names it, so a layout change cannot silently shift
// the saved bytes.
#define BK1_COOP_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
static_assert(sizeof(CoopSeat) == 786, "CoopSeat is 786 bytes");
BK1_COOP_AT(CoopSeat, prev_pad, 768);
BK1_COOP_AT(CoopSeat, teleport, 779);
BK1_COOP_AT(CoopSeat, teleport_moved, 781);
BK1_COOP_AT(CoopSeat, teleport_y, 782);
BK1_COOP_AT(CoopSeat, target_y, 784);
static_assert(sizeof(CoopSpriteRecord) == 42, "CoopSpriteRecord is 42 bytes");
BK1_COOP_AT(CoopSpriteRecord, pattern, 6);
BK1_COOP_AT(CoopSpriteRecord, palette, 38);
static_assert(sizeof(CoopSpriteLayer) == 2960, "CoopSpriteLayer is 2960 bytes");
BK1_COOP_AT(CoopSpriteLayer, x_shift, 8);
BK1_COOP_AT(CoopSpriteLayer, camera, 10);
BK1_COOP_AT(CoopSpriteLayer, oam, 12);
BK1_COOP_AT(CoopSpriteLayer, records, 268);
BK1_COOP_AT(CoopSpriteLayer, padding, 2956);
static_assert(sizeof(CoopHandoffRegs) == 8, "hand-off register record is 8 bytes");
// The last field, deaths, starts at 20472 and takes 16 bytes, which ends the block exactly here
// with no tail padding.
static_assert(sizeof(CoopState) == 20488, "CoopState is 20488 bytes");
BK1_COOP_AT(CoopState, enabled_at_save, 4);
BK1_COOP_AT(CoopState, ready, 5);
BK1_COOP_AT(CoopState, activation_stage, 6);
BK1_COOP_AT(CoopState, current_seat, 7);
BK1_COOP_AT(CoopState, stepping, 8);
BK1_COOP_AT(CoopState, capture_phase, 9);
BK1_COOP_AT(CoopState, p1_rook_at_save, 10);
BK1_COOP_AT(CoopState, anchor, 11);
BK1_COOP_AT(CoopState, independent_at_save, 12);
BK1_COOP_AT(CoopState, zero, 13);
BK1_COOP_AT(CoopState, seats, 14);
// 14 + 786 = 800: the second seat follows the first without a gap.
BK1_COOP_AT(CoopState, seats[1], 800);
BK1_COOP_AT(CoopState, padding0, 1586);
BK1_COOP_AT(CoopState, guest_pending, 1592);
BK1_COOP_AT(CoopState, guest_shown, 4552);
BK1_COOP_AT(CoopState, split_pending, 7512);
BK1_COOP_AT(CoopState, split_pending[1], 10472);
BK1_COOP_AT(CoopState, split_shown, 13432);
BK1_COOP_AT(CoopState, split_shown[1], 16392);
BK1_COOP_AT(CoopState, oam_snapshot, 19352);
BK1_COOP_AT(CoopState, split_request, 19608);
BK1_COOP_AT(CoopState, split_done, 19609);
BK1_COOP_AT(CoopState, capture_valid, 19610);
BK1_COOP_AT(CoopState, room_pending_mask, 19611);
BK1_COOP_AT(CoopState, controller_completed, 19612);
BK1_COOP_AT(CoopState, saved_object_mask, 19613);
BK1_COOP_AT(CoopState, saved_0440, 19614);
BK1_COOP_AT(CoopState, saved_0640, 19646);
BK1_COOP_AT(CoopState, saved_06a0, 19678);
BK1_COOP_AT(CoopState, wait_both_at_save, 19710);
BK1_COOP_AT(CoopState, link_wait_mask, 19711);
BK1_COOP_AT(CoopState, link_direction, 19712);
BK1_COOP_AT(CoopState, link_page, 19714);
BK1_COOP_AT(CoopState, link_y, 19716);
BK1_COOP_AT(CoopState, link_flags, 19718);
BK1_COOP_AT(CoopState, link_camera, 19720);
BK1_COOP_AT(CoopState, padding1, 19724);
BK1_COOP_AT(CoopState, capture_drawn, 19728);
BK1_COOP_AT(CoopState, capture_oam, 19736);
BK1_COOP_AT(CoopState, phase0_drawn, 19992);
BK1_COOP_AT(CoopState, phase0_oam, 20000);
BK1_COOP_AT(CoopState, player_sprite_index, 20256);
BK1_COOP_AT(CoopState, player_first_oam, 20258);
BK1_COOP_AT(CoopState, player_sprites_seen, 20259);
BK1_COOP_AT(CoopState, capture_open, 20260);
BK1_COOP_AT(CoopState, padding2, 20261);
BK1_COOP_AT(CoopState, test_poke_mask, 20264);
BK1_COOP_AT(CoopState, handoff_regs, 20268);
BK1_COOP_AT(CoopState, handoff_regs.pc, 20274);
BK1_COOP_AT(CoopState, handoff_phase, 20276);
BK1_COOP_AT(CoopState, handoff_done, 20277);
BK1_COOP_AT(CoopState, saved_0054, 20278);
BK1_COOP_AT(CoopState, saved_002f, 20279);
BK1_COOP_AT(CoopState, saved_zero_page, 20280);
BK1_COOP_AT(CoopState, saved_009a, 20294);
BK1_COOP_AT(CoopState, boss_swap, 20295);
BK1_COOP_AT(CoopState, boss_slot, 20296);
BK1_COOP_AT(CoopState, boss_s, 20297);
BK1_COOP_AT(CoopState, draw_swap, 20298);
BK1_COOP_AT(CoopState, draw_seat, 20299);
BK1_COOP_AT(CoopState, draw_s, 20300);
BK1_COOP_AT(CoopState, draw_0054, 20301);
BK1_COOP_AT(CoopState, refill_swap, 20302);
BK1_COOP_AT(CoopState, refill_bumped, 20303);
BK1_COOP_AT(CoopState, refill_06a0, 20304);
BK1_COOP_AT(CoopState, owner, 20320);
BK1_COOP_AT(CoopState, owner_mask, 20352);
BK1_COOP_AT(CoopState, live_enemy_mask, 20356);
BK1_COOP_AT(CoopState, padding3, 20358);
BK1_COOP_AT(CoopState, wiping, 20360);
BK1_COOP_AT(CoopState, retry, 20361);
BK1_COOP_AT(CoopState, game_over, 20362);
BK1_COOP_AT(CoopState, checkpoint, 20363);
BK1_COOP_AT(CoopState, deferred_wipe, 20364);
BK1_COOP_AT(CoopState, last_dead, 20365);
BK1_COOP_AT(CoopState, shown_seat, 20366);
BK1_COOP_AT(CoopState, presented_seat, 20367);
BK1_COOP_AT(CoopState, pending_guest_owner, 20368);
BK1_COOP_AT(CoopState, guest_owner, 20369);
BK1_COOP_AT(CoopState, intro, 20370);
BK1_COOP_AT(CoopState, withdrawn_mask, 20371);
BK1_COOP_AT(CoopState, revive_mask, 20372);
BK1_COOP_AT(CoopState, hold, 20373);
BK1_COOP_AT(CoopState, released, 20375);
BK1_COOP_AT(CoopState, select_prev, 20377);
BK1_COOP_AT(CoopState, padding4, 20379);
BK1_COOP_AT(CoopState, withdrawals, 20384);
BK1_COOP_AT(CoopState, rejoins, 20400);
BK1_COOP_AT(CoopState, revivals, 20416);
BK1_COOP_AT(CoopState, handoffs, 20432);
BK1_COOP_AT(CoopState, wipes, 20440);
BK1_COOP_AT(CoopState, retries, 20448);
BK1_COOP_AT(CoopState, updates, 20456);
BK1_COOP_AT(CoopState, failures, 20464);
BK1_COOP_AT(CoopState, deaths, 20472);
#undef BK1_COOP_AT

// The one co-op state: the saved block and the switches kept beside it.
struct CoopModuleState {
    // The switches lie outside s, so loading a section never changes them; the section only
    // carries copies to compare.
    uint32_t enabled;
    uint32_t p1_rook;
    uint32_t view;  // 0 shared, 1 split, 2 p1, 3 p2
    uint32_t wait_both;
    CoopState s;
};
// Callers dereference the result at once, so it must not be null.
CoopModuleState* bk1_coop_state();

// Personal address list (built once) and its reverse map over $0000-$07FF:
// list position + 1, or 0 for a shared address.
void bk1_coop_build_personal_list();
int bk1_coop_personal_count();
uint16_t bk1_coop_personal_address(int index);
// The added 1 has to be taken off again: an address at list position 4 returns 5 and its byte is
// personal[4].
uint16_t bk1_coop_personal_index(uint16_t address);

// Moving personal bytes between game RAM and a seat record.
void bk1_coop_save_personal(CoopSeat* seat);
// Overwrites the personal bytes in RAM, so the seat that is there must be saved first if its
// changes are to survive.
void bk1_coop_load_personal(CoopSeat* seat);
void bk1_coop_save_object_state();
