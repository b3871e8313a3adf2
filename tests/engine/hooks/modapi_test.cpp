// Machine API for mods on tests/asm/hooks_prog.s: isolated scopes and calls
// (results, budget, failures, restore), memory and register access, CHR and
// nametable writes, the ROM copy, ROM byte patches and the frame's input.
#include "hooks_fixture.h"
#include "engine/ramview.h"
#include "game/module/module.h"
#include "machine/apu.h"
#include "machine/cart.h"
#include <cstring>
#include <vector>

using namespace hooks_test;

namespace {

// Each test drives the mod-facing calls against one loaded program that has already finished a
// pass, then compares machine memory, registers, counters and the event ring with what they held
// before. CPU, RAM, cartridge, plugin log and patch table are globals shared with the engine, so a
// change left behind by one test would reach the next. Setup therefore reloads the program and
// teardown undoes scopes, patches, plugins and the executor switch. Several tests flip
// `native_enabled` to run the same checks under translated code and under the interpreter.
class ModApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load_program(true));
        ASSERT_TRUE(run_pass());
    }
    // Has to cope with a test that stopped at a failed ASSERT, so an open scope is closed first
    // and leftover patches go next. Removing a patch moves the later ones down, so taking entry 0
    // until the count is zero empties the table.
    void TearDown() override {
        if (cyc_mod_isolated()) cyc_mod_isolate_end();
        while (cyc_mod_rom_patch_count()) cyc_mod_rom_patch_remove(rom_patches[0].prg_offset);
        plugins_setup(false, false, false);
        native_enabled = 1;
    }
};

// A and PC stay zero from the value initialisation, so a result seen in A after a call must come
// from the routine. P 0x24 is bit 5 plus the interrupt-disable flag.
ModRegs regs_at(uint8_t s) {
    ModRegs r{};
    r.x = 5;
    r.y = 7;
    r.s = s;
    r.p = 0x24;
    return r;
}

}  // namespace

TEST_F(ModApi, CallReturnsAndTheScopeRestoresTheMachine) {
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        native_enabled = native ? 1 : 0;
        ModRegs cpu_before;
        cyc_mod_get_regs(&cpu_before);
        // Taken before the scope opens. The hashes are compared after it closes, while the cycle
        // counter is also compared inside the scope to show that calls take no machine time.
        uint64_t state_before = mach_state_hash(), mem_before = mach_mem_hash(), cycles_before = hw.cycles;
        uint8_t runs_before = cyc_mod_peek(ZP_CALL_RUNS);
        ModCallTotals t0;
        cyc_mod_call_totals(&t0);

        ASSERT_TRUE(cyc_mod_isolate_begin());
        EXPECT_TRUE(cyc_mod_isolated());
        ModRegs r = regs_at(0xF0);
        ASSERT_TRUE(cyc_mod_call(CALL_RET, &r));
        // The routine loads 0x42 over the zero in A, raises X from 5 to 6 and leaves Y alone. S is
        // back at 0xF0 because the return popped exactly what the call had pushed.
        EXPECT_EQ(r.a, 0x42);
        EXPECT_EQ(r.x, 6);
        EXPECT_EQ(r.y, 7);
        EXPECT_EQ(r.s, 0xF0);
        EXPECT_EQ(r.pc, CYC_MOD_RETURN_PC);
        EXPECT_EQ(r.p & 0x30, 0x20);
        EXPECT_EQ(cyc_mod_peek(ZP_CALL_X), 6);
        // The next call starts from its own registers and sees the first's RAM.
        r = regs_at(0xE0);
        // X was 6 after the first call; starting at 9 and finding 10 shows that nothing carries
        // over between calls except memory.
        r.x = 9;
        ASSERT_TRUE(cyc_mod_call(CALL_RET, &r));
        EXPECT_EQ(r.s, 0xE0);
        EXPECT_EQ(cyc_mod_peek(ZP_CALL_X), 10);
        // The cast matters because the counter is one byte: from 255, two runs leave 1, not 257.
        EXPECT_EQ(cyc_mod_peek(ZP_CALL_RUNS), (uint8_t)(runs_before + 2));
        EXPECT_EQ(hw.cycles, cycles_before);  // untimed
        cyc_mod_isolate_end();

        EXPECT_FALSE(cyc_mod_isolated());
        EXPECT_EQ(busctl.untimed, 0);
        // Two calls raised this byte inside the scope, so finding the old value shows that RAM was
        // rolled back.
        EXPECT_EQ(cyc_mod_peek(ZP_CALL_RUNS), runs_before);
        EXPECT_EQ(mach_state_hash(), state_before);
        EXPECT_EQ(mach_mem_hash(), mem_before);
        ModRegs cpu_after;
        cyc_mod_get_regs(&cpu_after);
        EXPECT_EQ(cpu_after.a, cpu_before.a);
        EXPECT_EQ(cpu_after.x, cpu_before.x);
        EXPECT_EQ(cpu_after.y, cpu_before.y);
        EXPECT_EQ(cpu_after.s, cpu_before.s);
        EXPECT_EQ(cpu_after.p, cpu_before.p);
        EXPECT_EQ(cpu_after.pc, cpu_before.pc);
        ModCallTotals t1;
        cyc_mod_call_totals(&t1);
        // The totals are not rolled back with the machine: each turn of the loop leaves one more
        // scope and two more calls.
        EXPECT_EQ(t1.scopes, t0.scopes + 1);
        EXPECT_EQ(t1.calls, t0.calls + 2);
        EXPECT_EQ(t1.failed, t0.failed);
        EXPECT_GT(t1.cycles, t0.cycles);
    }
    // The program goes on as if nothing happened.
    uint8_t passes = cyc_mod_peek(ZP_PASSES);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(cyc_mod_peek(ZP_PASSES), (uint8_t)(passes + 1));

    // Frame rows: one "mod.call" event per routine with its calls.
    uint64_t before = cyc_ring_count();
    cyc_mod_call_events_flush();
    // `before` is also the index of the next event to be written, so it addresses the new row
    // directly.
    ASSERT_EQ(cyc_ring_count(), before + 1);
    const CycEvent* e = cyc_ring_entry(before);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EV_MOD_CALL);
    EXPECT_EQ(e->a, CALL_RET);
    // Two calls in each of the two turns went to the same address, giving one row with a count of
    // 4. The second flush adds no row because the first cleared the counts.
    EXPECT_EQ(e->b, 4u);
    cyc_mod_call_events_flush();
    EXPECT_EQ(cyc_ring_count(), before + 1);
}

TEST_F(ModApi, FailedCallsReportTheirReason) {
    struct Case {
        uint16_t address;
        const char* reason;
        uint64_t cycles;  // 0: not checked
    };
    const Case cases[] = {
        {CALL_LOOP, "budget", 2000001},
        {CALL_RTI, "stack", 0},
        {CALL_RTS2, "stack", 0},
        {CALL_JAM, "jam", 0},
    };
    for (const Case& c : cases) {
        // Native must come first: the failure text is expected on the first failure at an address
        // and silence on the second. Two cases share the reason "stack" and both print, so the
        // reason alone does not suppress the message.
        for (bool native : {true, false}) {  // the second failure prints nothing
            SCOPED_TRACE(std::string(c.reason) + (native ? " native" : " interpreted"));
            native_enabled = native ? 1 : 0;
            ModCallTotals t0;
            cyc_mod_call_totals(&t0);
            uint64_t fails0 = cyc_ring_kind_total(EV_MOD_FAIL);
            ASSERT_TRUE(cyc_mod_isolate_begin());
            ModRegs r = regs_at(0xF0);
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(cyc_mod_call(c.address, &r));
            std::string err = ::testing::internal::GetCapturedStderr();
            // Read while the scope is still open, so the number belongs to the failed call and can
            // be matched against the printed one.
            uint64_t cycles = busctl.untimed_cycles;
            cyc_mod_isolate_end();
            if (c.cycles) {
                EXPECT_EQ(cycles, c.cycles);
            }
            if (native) {
                char want[160];
                // The expected text uses `r.pc`, which relies on a failed call still writing the
                // registers back.
                snprintf(want, sizeof want,
                         "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                         c.address, c.reason, (unsigned long long)cycles, r.pc);
                EXPECT_EQ(err, want);
            } else {
                EXPECT_EQ(err, "");
            }
            ModCallTotals t1;
            cyc_mod_call_totals(&t1);
            // A failed call counts in both totals, and its failure event is recorded even when the
            // message is suppressed.
            EXPECT_EQ(t1.failed, t0.failed + 1);
            EXPECT_EQ(t1.calls, t0.calls + 1);
            EXPECT_EQ(cyc_ring_kind_total(EV_MOD_FAIL), fails0 + 1);
            EXPECT_FALSE(events_off);
        }
    }
}

TEST_F(ModApi, ScopeMisuseIsRefused) {
    ModRegs r = regs_at(0xF0);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_mod_call(CALL_RET, &r));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[cyc mod] cyc_mod_call($C300) outside cyc_mod_isolate_begin/end\n");
    cyc_mod_isolate_end();  // nothing open: nothing happens
    EXPECT_FALSE(cyc_mod_isolated());

    ASSERT_TRUE(plugins_setup(true, false, false));
    trace_on = 0;
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(hooks_active);
    EXPECT_TRUE(events_off);
    ::testing::internal::CaptureStderr();
    // The refused begin must leave the outer scope as it was, so a single end below still closes
    // it.
    EXPECT_FALSE(cyc_mod_isolate_begin());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[cyc mod] isolated scopes do not nest\n");
    EXPECT_TRUE(cyc_mod_isolated());
    EXPECT_TRUE(cyc_mod_call(CALL_RET, &r));  // the open scope still works
    cyc_mod_isolate_end();
    EXPECT_TRUE(hooks_active);
    EXPECT_FALSE(events_off);
    cyc_mod_isolate_allow_hooks(true);  // outside a scope: ignored
    EXPECT_TRUE(hooks_active);
}

TEST_F(ModApi, HooksFireInsideACallOnlyWhenAllowed) {
    ASSERT_TRUE(plugins_setup(true, false, false));
    for (bool allow : {false, true}) {
        SCOPED_TRACE(allow ? "allowed" : "suspended");
        // The log belongs to the test, not to the machine, so closing a scope does not reset it.
        plugin_log.take = 0;
        ASSERT_TRUE(cyc_mod_isolate_begin());
        uint8_t take0 = cyc_mod_peek(ZP_TAKE);
        cyc_mod_isolate_allow_hooks(allow);
        ModRegs r = regs_at(0xF0);
        EXPECT_TRUE(cyc_mod_call(CALL_SITE, &r));
        // With hooks allowed the plugin takes the site and the routine's counter stays put; with
        // hooks suspended the routine runs and adds one.
        EXPECT_EQ(plugin_log.take, allow ? 1 : 0);
        EXPECT_EQ(cyc_mod_peek(ZP_TAKE), (uint8_t)(take0 + (allow ? 0 : 1)));
        cyc_mod_isolate_end();
        EXPECT_TRUE(hooks_active);
    }
}

TEST_F(ModApi, RomPatchAppliesOnlyToItsBank) {
    ASSERT_EQ(cyc_mod_rom_patch_count(), 0u);
    EXPECT_EQ(rom_patch_list, nullptr);
    // The second argument must equal the ROM byte at that offset, which guards against patching a
    // different ROM. The next line uses the first offset past the end.
    EXPECT_FALSE(cyc_mod_rom_patch_set(1, 0x00, 0x5A));            // wrong expected byte
    EXPECT_FALSE(cyc_mod_rom_patch_set(cart.prg_size, 0xFF, 0x5A));  // beyond PRG ROM
    ASSERT_TRUE(cyc_mod_rom_patch_set(1, 0xA0, 0x5A));               // bank 0, $8001: LDA #$A0
    EXPECT_EQ(cyc_mod_rom_patch_count(), 1u);
    // The list pointer is set only while a patch exists and returns to null after the last
    // removal.
    EXPECT_EQ(rom_patch_list, rom_patches);
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        native_enabled = native ? 1 : 0;
        ASSERT_TRUE(run_pass());
        EXPECT_EQ(cyc_mod_peek(ZP_BANK0), 0x5A);
        EXPECT_EQ(cyc_mod_peek(ZP_BANK1), 0xB1);  // bank 1 at the same address
    }
    // The expected byte is still the ROM's own 0xA0, not the 0x5A patched over it.
    ASSERT_TRUE(cyc_mod_rom_patch_set(1, 0xA0, 0x77));  // replaces in place
    EXPECT_EQ(cyc_mod_rom_patch_count(), 1u);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(cyc_mod_peek(ZP_BANK0), 0x77);
    EXPECT_EQ(bus_read(0x8001), 0xB1);  // the pass ends with bank 1 mapped

    EXPECT_TRUE(cyc_mod_rom_patch_remove(1));
    EXPECT_FALSE(cyc_mod_rom_patch_remove(1));
    EXPECT_EQ(cyc_mod_rom_patch_count(), 0u);
    EXPECT_EQ(rom_patch_list, nullptr);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(cyc_mod_peek(ZP_BANK0), 0xA0);

    // At most 64; removal keeps the order of the rest.
    for (uint32_t i = 0; i < 64; i++) ASSERT_TRUE(cyc_mod_rom_patch_set(0x100 + i, cart.prg_rom[0x100 + i], 0));
    // The expected byte is correct here, so only the full table can cause the refusal.
    EXPECT_FALSE(cyc_mod_rom_patch_set(0x200, cart.prg_rom[0x200], 0));
    EXPECT_TRUE(cyc_mod_rom_patch_remove(0x100 + 10));
    // Entry 10 held offset 0x10A; once it is removed, 0x10B moves down into its place.
    EXPECT_EQ(rom_patches[10].prg_offset, 0x100u + 11);
    EXPECT_EQ(cyc_mod_rom_patch_count(), 63u);
}

TEST_F(ModApi, PeekPokeAndRegisters) {
    struct Case {
        uint16_t address;
        bool writable;
        // RAM repeats every 0x800 bytes, so 0x0805 lands at 0x005 and 0x1FFF at 0x7FF. For refused
        // addresses, index 0 is simply a byte that must not change.
        uint16_t ram_index;  // where a RAM write lands
    };
    const Case cases[] = {
        {0x0005, true, 0x005}, {0x0805, true, 0x005}, {0x1FFF, true, 0x7FF},
        {0x2000, false, 0},    {0x4016, false, 0},    {0x8000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // XOR with a nonzero value guarantees that the written byte differs from the old one.
        uint8_t before = hw.ram[c.ram_index];
        EXPECT_EQ(cyc_mod_poke(c.address, (uint8_t)(before ^ 0x5A)), c.writable);
        EXPECT_EQ(hw.ram[c.ram_index], c.writable ? (uint8_t)(before ^ 0x5A) : before);
        if (c.writable) {
            EXPECT_EQ(cyc_mod_peek(c.address), (uint8_t)(before ^ 0x5A));
        }
    }
    uint8_t v;
    EXPECT_FALSE(cyc_mod_try_peek(0x2002, &v));  // registers have side effects
    // Plain peek gives 0 for an unreadable address, so only the try form can tell that from a real
    // zero.
    EXPECT_EQ(cyc_mod_peek(0x2002), 0);
    EXPECT_TRUE(cyc_mod_try_peek(0xC100, &v));
    EXPECT_EQ(v, 0xE6);  // INC zp at site_take
    // Work RAM: writable exactly when the cartridge has some.
    bool has_wram = cart.has_wram && cart.wram_size;
    EXPECT_EQ(cyc_mod_poke(0x6000, 0x33), has_wram);
    EXPECT_EQ(cyc_mod_try_peek(0x6000, &v), has_wram);

    // Watched RAM bytes go through the RAM-write hook when they change.
    static int hook_calls;
    static uint16_t hook_index;
    hook_calls = 0;
    // The counters are static because a lambda that converts to a plain function pointer cannot
    // capture locals.
    ram_write_hook = [](uint16_t index, uint8_t) {
        hook_calls++;
        hook_index = index;
    };
    view_watch[0x23] = 1;
    // 0x0823 mirrors 0x23, and the hook is expected to receive the folded index. Adding 1 always
    // changes the byte, even from 255 to 0.
    cyc_mod_poke(0x0823, (uint8_t)(hw.ram[0x23] + 1));
    cyc_mod_poke(0x0023, hw.ram[0x23]);  // unchanged: no call
    view_watch[0x23] = 0;
    ram_write_hook = cyc_view_store_hook;
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_index, 0x23);

    ModRegs r{0x11, 0x22, 0x33, 0xC4, 0xFF, 0x1234};
    uint16_t pc = cpu.pc;
    cyc_mod_set_regs(&r);
    ModRegs back;
    cyc_mod_get_regs(&back);
    EXPECT_EQ(back.a, 0x11);
    EXPECT_EQ(back.x, 0x22);
    EXPECT_EQ(back.y, 0x33);
    EXPECT_EQ(back.s, 0xC4);
    EXPECT_EQ(back.p, 0xEF);  // bit 4 never set, bit 5 always
    EXPECT_EQ(back.pc, pc);   // PC is not loaded
    r.p = 0x00;
    cyc_mod_set_regs(&r);
    cyc_mod_get_regs(&back);
    EXPECT_EQ(back.p, 0x20);
}

// A span reads what mach_peek reads byte by byte, wherever it is offered,
// and is offered for RAM and for each mapped 4 KB page in one piece.
TEST_F(ModApi, PeekSpansReadAsPeekDoes) {
    for (bool banked_plugin : {false, true}) {
        ASSERT_TRUE(plugins_setup(false, false, banked_plugin));
        ASSERT_TRUE(run_pass());  // the program switches its banks as it runs
        for (uint32_t length : {1u, 3u, 16u, 0x1000u}) {
            // Short spans are tried at every address; 4 KB spans only every 0x100 bytes, which
            // keeps the byte-by-byte comparison affordable.
            for (uint32_t a = 0; a < 0x10000; a += length == 0x1000 ? 0x100 : 1) {
                const uint8_t* span = mach_peek_span((uint16_t)a, length);
                // A null span is a valid answer here, so this loop checks contents only. The fixed
                // addresses after it pin down where a span must or must not be offered.
                if (!span) continue;
                // A span may end at 0xFFFF but never wrap round to address 0.
                ASSERT_LE(a + length, 0x10000u);
                for (uint32_t i = 0; i < length; i++) {
                    uint8_t v = 0;
                    ASSERT_TRUE(mach_peek((uint16_t)(a + i), &v)) << std::hex << a << "+" << i;
                    ASSERT_EQ(span[i], v) << std::hex << a << "+" << i << " length " << length;
                }
            }
        }
        EXPECT_TRUE(mach_peek_span(0x0000, 0x800));
        EXPECT_TRUE(mach_peek_span(0x1FF0, 16));  // the last mirror
        for (uint32_t page = 0x8000; page < 0x10000; page += 0x1000) EXPECT_TRUE(mach_peek_span((uint16_t)page, 0x1000));
        // 0x07F8 plus 16 reaches 0x0808. The bytes beyond 0x07FF are readable one by one through
        // the mirror, but they do not follow on in memory.
        EXPECT_FALSE(mach_peek_span(0x07F8, 16));  // past the end of RAM
        EXPECT_FALSE(mach_peek_span(0x8FF8, 16));  // across two pages
        EXPECT_FALSE(mach_peek_span(0x2000, 1));
        EXPECT_FALSE(mach_peek_span(0x6000, 1));
    }
}

TEST_F(ModApi, ChrNametableAndRomCopy) {
    EXPECT_TRUE(cyc_mod_chr_write(0x1234, 0xAB));
    // Address 0x1234 falls in 1 KB slot 4 (0x1234 >> 10) with 0x234 as the offset inside it; the
    // modulo keeps the result within the CHR memory.
    uint32_t off = (cart.slots[8 + (0x1234 >> 10)] | (0x1234 & 0x3FF)) % cart.chr_size;
    EXPECT_EQ(cart.chr_mem[off], 0xAB);
    EXPECT_FALSE(cyc_mod_chr_write(0x2000, 0xAB));

    uint32_t size = 0;
    uint8_t* ciram = mach_ciram(&size);
    ASSERT_EQ(size, 2048u);
    const uint8_t bytes[2] = {0x12, 0x34};
    // 2046 plus 2 ends exactly at 2048 and fits, while starting at 2047 would run one byte over. A
    // zero length is accepted even at the very end.
    EXPECT_TRUE(cyc_mod_ciram_write(2046, bytes, 2));
    EXPECT_EQ(ciram[2047], 0x34);
    EXPECT_FALSE(cyc_mod_ciram_write(2047, bytes, 2));
    EXPECT_FALSE(cyc_mod_ciram_write(0, nullptr, 2));
    EXPECT_TRUE(cyc_mod_ciram_write(2048, bytes, 0));

    ASSERT_TRUE(cyc_mod_isolate_begin());  // refused inside a scope
    EXPECT_FALSE(cyc_mod_chr_write(0x0000, 1));
    EXPECT_FALSE(cyc_mod_ciram_write(0, bytes, 1));
    cyc_mod_isolate_end();

    // CHR RAM board: the copy is the PRG ROM alone.
    EXPECT_EQ(cyc_mod_rom_copy(nullptr, 0), 65536u);
    // A buffer that is too small still gets the full size as the answer, and its first byte stays
    // 0xEE, so callers can ask for the size first.
    std::vector<uint8_t> small(100, 0xEE);
    EXPECT_EQ(cyc_mod_rom_copy(small.data(), small.size()), 65536u);
    EXPECT_EQ(small[0], 0xEE);
    std::vector<uint8_t> all(65536);
    ASSERT_EQ(cyc_mod_rom_copy(all.data(), all.size()), 65536u);
    EXPECT_EQ(memcmp(all.data(), cart.prg_rom, 65536), 0);
}

TEST_F(ModApi, FrameInputByPort) {
    const uint8_t pads[4] = {0x01, 0x82, 0x43, 0x24};
    const uint32_t ext[4] = {10, 20, 30, 40};
    game_module_set_pads(pads, 4);
    game_module_set_ext_pads(ext, 4);
    for (int port = 1; port <= 4; port++) {
        // Ports count from 1 and the arrays from 0; ports outside 1 to 4 read as 0.
        EXPECT_EQ(cyc_input_pad(port), pads[port - 1]);
        EXPECT_EQ(cyc_input_extra(port), ext[port - 1]);
    }
    for (int port : {0, 5, -1}) {
        EXPECT_EQ(cyc_input_pad(port), 0);
        EXPECT_EQ(cyc_input_extra(port), 0u);
    }
    // Clears the pads, which are global and would otherwise stay set for later tests.
    game_module_set_pads(nullptr, 0);
    game_module_set_ext_pads(nullptr, 0);
    cyc_mod_apu_mute(0x1F);
    EXPECT_EQ(apu_out.mute_mask, 0x1F);
    cyc_mod_apu_mute(0);
}
