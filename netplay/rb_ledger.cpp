// The rollback engine's episode ledger and per-seat digest chains.
#include "netplay/rb_ledger.h"
#include <cstdlib>
#include <cstring>

// [SECTION] ledger

static bool terminal(QnetRbLedgerState state) {
    // NONE counts as terminal too, so a ledger that was never opened, or was reset, refuses
    // extension and incoming rows.
    return state == QNET_RB_LEDGER_NONE || state == QNET_RB_LEDGER_CLEARED || state == QNET_RB_LEDGER_TERMINAL;
}

static bool seat_participates(const QnetRbLedger* l, uint32_t seat) {
    // An occupied mask of 0 means that every configured seat takes part.
    return seat < l->cfg.seats && (l->cfg.occupied == 0 || ((l->cfg.occupied >> seat) & 1u));
}

// Works on a copy of the config and clamps it to what the ledger can hold. Returns null if a
// required adapter is missing or memory runs out; the result is released with qnet_rb_ledger_free.
QnetRbLedger* qnet_rb_episode_create(const QnetRbLedgerConfig* config, const QnetRbLedgerAdapters* adapters) {
    if (!config || !adapters || !adapters->snap_load || !adapters->replay_tick || !adapters->row) return nullptr;
    QnetRbLedgerConfig c = *config;
    // The seal masks have 64 bits, one per tick of the span, so capacity may not exceed 64.
    if (c.capacity == 0 || c.capacity > 64) c.capacity = 64;
    if (c.seats == 0) c.seats = 2;
    if (c.seats > 8) c.seats = 8;
    if (c.runway > 32) c.runway = 32;
    // A lead of 0 means unset and becomes 2 when there is a runway; -1 asks for no lead at all.
    // The order matters: were -1 turned into 0 first, this line would then make it 2.
    if (c.tip_lead == 0 && c.runway) c.tip_lead = 2;
    if (c.tip_lead == -1) c.tip_lead = 0;
    if (c.tip_lead > 8) c.tip_lead = 8;
    if (c.longest_span == 0) c.longest_span = 16;
    if (c.longest_span > 32) c.longest_span = 32;
    if (c.seats < c.local_seat) return nullptr;
    auto* l = static_cast<QnetRbLedger*>(calloc(1, sizeof(QnetRbLedger)));
    if (!l) return nullptr;
    // Eight seats are allocated per tick whatever cfg.seats says, because ledger_cell uses a fixed
    // stride of 8: index 3, seat 2 is cell 26.
    l->rows = static_cast<QnetRbRow*>(calloc(static_cast<size_t>(c.capacity) * 8, sizeof(QnetRbRow)));
    if (!l->rows) {
        free(l);
        return nullptr;
    }
    l->cfg = c;
    l->adapters = *adapters;
    l->episode.slot = -1;
    return l;
}

void qnet_rb_ledger_free(QnetRbLedger* l) {
    if (!l) return;
    free(l->rows);
    free(l);
}

static QnetRbRow* ledger_cell(const QnetRbLedger* l, uint32_t index, uint32_t seat) {
    return &l->rows[index * 8 + seat];
}

// Ends the span without touching the rows, base, episode or watermark. Stale cells do no harm
// because readers check active and span_len, and qnet_rb_ledger_seal zeroes the rows before
// refilling them.
static void clear_span(QnetRbLedger* l) {
    l->active = 0;
    l->span_len = 0;
    memset(l->seal_mask, 0, sizeof(l->seal_mask));
}

// Starts an episode in SEALING but leaves the span inactive; qnet_rb_ledger_seal must follow
// before rows can be read or accepted.
void qnet_rb_ledger_open(QnetRbLedger* l, const QnetRbEpisode* e) {
    if (!l || !e) return;
    l->episode = *e;
    // Only the initiator works out confirmed, against its own watermark. Otherwise the value
    // passed in with the episode stands.
    if (e->initiator && e->target >= e->load && e->target - e->load <= l->cfg.longest_span)
        l->episode.confirmed = qnet_rb_span_confirmed(e->load, e->target, l->watermark, l->cfg.longest_span);
    clear_span(l);
    l->state = QNET_RB_LEDGER_SEALING;
}

// Copies one row from the row adapter into the span. It does not look at active or span_len,
// because seal and extend call it before they publish the new length.
void qnet_rb_ledger_seal_row(QnetRbLedger* l, uint32_t tick, uint32_t index, int seat) {
    if (!l || seat < 0 || seat >= 8 || index >= l->cfg.capacity) return;
    QnetRbRow row{};
    if (!l->adapters.row(l->adapters.user, seat, tick, &row)) return;
    // The local row is taken as it is and gets no seal bit; qnet_rb_ledger_all_sealed skips the
    // local seat.
    if (static_cast<uint32_t>(seat) == l->cfg.local_seat) {
        *ledger_cell(l, index, seat) = row;
        return;
    }
    // A remote cell stays empty and unsealed until a real row is there, either here or through
    // qnet_rb_ledger_accept_rows.
    if (!row.present || row.predicted) return;
    *ledger_cell(l, index, seat) = row;
    if (index < 64) l->seal_mask[seat] |= 1ull << index;
}

// Rebuilds the span from load to target, both included. If the range is reversed or does not fit
// the capacity, the old span is already closed and the ledger stays inactive, so callers should
// check qnet_rb_ledger_active.
void qnet_rb_ledger_seal(QnetRbLedger* l, uint32_t load, uint32_t target) {
    if (!l) return;
    clear_span(l);
    if (target < load || target - load >= l->cfg.capacity) return;
    memset(l->rows, 0, sizeof(QnetRbRow) * l->cfg.capacity * 8);
    l->base = load;
    for (uint32_t t = load;; ++t) {
        for (uint32_t seat = 0; seat < l->cfg.seats; ++seat) qnet_rb_ledger_seal_row(l, t, t - load, static_cast<int>(seat));
        // Leaving on equality rather than testing t <= target lets the loop end even when target
        // is the highest 32-bit tick.
        if (t == target) break;
    }
    l->episode.target = target;
    l->span_len = target - load + 1;
    l->active = 1;
}

// Ticks already covered are fine. A new one must fit the capacity counted from base: with base 100
// and capacity 64, tick 163 fits and 164 does not.
bool qnet_rb_ledger_can_extend(const QnetRbLedger* l, uint32_t tick) {
    if (!l || !l->active || terminal(l->state)) return false;
    if (tick <= l->episode.target) return true;
    return tick >= l->base && tick - l->base < l->cfg.capacity;
}

// Grows the span up to tick and keeps the rows and seal bits it already has. Newly added ticks
// start unsealed for any remote seat whose real row has not arrived.
bool qnet_rb_ledger_extend(QnetRbLedger* l, uint32_t tick) {
    if (!qnet_rb_ledger_can_extend(l, tick)) return false;
    if (tick <= l->episode.target) return true;
    for (uint32_t t = l->episode.target + 1; t <= tick; ++t) {
        uint32_t index = t - l->base;
        for (uint32_t seat = 0; seat < 8; ++seat) *ledger_cell(l, index, seat) = QnetRbRow{};
        for (uint32_t seat = 0; seat < l->cfg.seats; ++seat) qnet_rb_ledger_seal_row(l, t, index, static_cast<int>(seat));
    }
    l->episode.target = tick;
    l->span_len = tick - l->base + 1;
    // The added ticks have not been replayed yet, so verification has to go back to replay.
    if (l->state == QNET_RB_LEDGER_VERIFYING) l->state = QNET_RB_LEDGER_REPLAYING;
    return true;
}

// Merges a peer's rows into the span. Epoch and load must match, and a target short of ours is
// refused; a longer one extends our span first. Here first is an index from base, not a tick.
bool qnet_rb_ledger_accept_rows(QnetRbLedger* l, uint32_t epoch, uint32_t load, uint32_t target, int seat,
                                uint32_t first, const QnetRbRow* rows, int count) {
    if (!l || !l->active || seat < 0 || seat > 7 || epoch != l->episode.epoch || load != l->base ||
        target < l->episode.target || terminal(l->state))
        return false;
    if (target > l->episode.target && !qnet_rb_ledger_extend(l, target)) return false;
    for (int i = 0; i < count && rows; ++i) {
        // Widened to 64 bits so that a large first cannot wrap round into the span.
        uint64_t index = static_cast<uint64_t>(first) + static_cast<uint64_t>(i);
        if (index >= l->span_len) break;
        if (!rows[i].present) continue;
        QnetRbRow* stored = ledger_cell(l, static_cast<uint32_t>(index), static_cast<uint32_t>(seat));
        bool stored_real = stored->present && !stored->predicted;
        // A predicted row never replaces a real one that is already stored.
        if (!(stored_real && rows[i].predicted)) {
            *stored = rows[i];
            // The tick is derived from the position in the span, whatever the incoming row
            // carried.
            stored->tick = l->base + static_cast<uint32_t>(index);
        }
        if (index < 64) l->seal_mask[seat] |= 1ull << index;
    }
    return true;
}

bool qnet_rb_ledger_all_sealed(const QnetRbLedger* l) {
    if (!l || !l->active) return false;
    // Shifting a 64-bit value by 64 is undefined, so a full span gets its own case. A span of 4
    // ticks needs 0xF.
    uint64_t need = l->span_len >= 64 ? ~0ull : ((1ull << l->span_len) - 1);
    for (uint32_t seat = 0; seat < l->cfg.seats; ++seat) {
        if (seat == l->cfg.local_seat || !seat_participates(l, seat)) continue;
        if ((l->seal_mask[seat] & need) != need) return false;
    }
    return true;
}

// Copies up to n cells and stops at the end of the span, so count may be less than n, even 0, with
// a true result. Cells without a row are copied too; check present.
bool qnet_rb_ledger_read_rows(const QnetRbLedger* l, int seat, uint32_t index, int n, QnetRbRow* out, int* count) {
    if (count) *count = 0;
    if (!l || !l->active || seat < 0 || seat > 7 || !out || n < 0) return false;
    int got = 0;
    for (uint32_t i = index; got < n && i < l->span_len; ++i) out[got++] = *ledger_cell(l, i, static_cast<uint32_t>(seat));
    if (count) *count = got;
    return true;
}

// Looks up by tick and, unlike qnet_rb_ledger_read_rows, fails on a cell that has no row.
bool qnet_rb_ledger_row(const QnetRbLedger* l, int seat, uint32_t tick, QnetRbRow* out) {
    if (!l || !l->active || seat < 0 || seat > 7 || tick < l->base || tick - l->base >= l->span_len) return false;
    const QnetRbRow* row = ledger_cell(l, tick - l->base, static_cast<uint32_t>(seat));
    if (!row->present) return false;
    if (out) *out = *row;
    return true;
}

// Succeeds only from VERIFYING with an active span. The span stays open in TIP_HOLD, so its rows
// can still be read.
bool qnet_rb_ledger_commit(QnetRbLedger* l) {
    if (!l || l->state != QNET_RB_LEDGER_VERIFYING || !l->active) return false;
    qnet_rb_ledger_raise_watermark(l, l->episode.target);
    l->state = QNET_RB_LEDGER_TIP_HOLD;
    return true;
}

void qnet_rb_ledger_set_state(QnetRbLedger* l, uint32_t state) {
    if (!l || state > QNET_RB_LEDGER_TERMINAL) return;
    l->state = static_cast<QnetRbLedgerState>(state);
    if (l->state == QNET_RB_LEDGER_CLEARED || l->state == QNET_RB_LEDGER_TERMINAL)
        qnet_rb_ledger_raise_watermark(l, l->episode.target);
}

void qnet_rb_ledger_clear(QnetRbLedger* l) {
    if (!l) return;
    qnet_rb_ledger_set_state(l, QNET_RB_LEDGER_CLEARED);
    clear_span(l);
}

// Shortens the span to end at target and ignores a target outside it or equal to the current end.
// Base 100 cut to 104 leaves 5 ticks and keeps mask bits 0x1F.
void qnet_rb_ledger_trim(QnetRbLedger* l, uint32_t target) {
    if (!l || !l->active || target < l->base || target >= l->episode.target) return;
    uint32_t len = target - l->base + 1;
    // Dropped cells are blanked for all eight seats and their seal bits go below, so extending
    // again later cannot find old rows.
    for (uint32_t i = len; i < l->span_len; ++i)
        for (uint32_t seat = 0; seat < 8; ++seat) *ledger_cell(l, i, seat) = QnetRbRow{};
    uint64_t keep = len >= 64 ? ~0ull : ((1ull << len) - 1);
    for (uint64_t& m : l->seal_mask) m &= keep;
    l->episode.target = target;
    l->span_len = len;
}

void qnet_rb_ledger_set_verifying(QnetRbLedger* l) {
    if (l) l->state = QNET_RB_LEDGER_VERIFYING;
}

// Drops the episode without raising the watermark, and leaves the watermark as it stands.
void qnet_rb_ledger_reset(QnetRbLedger* l) {
    if (!l) return;
    clear_span(l);
    l->state = QNET_RB_LEDGER_NONE;
    l->episode = QnetRbEpisode{};
    l->episode.slot = -1;
}

uint32_t qnet_rb_ledger_watermark(const QnetRbLedger* l) { return l ? l->watermark : 0; }

void qnet_rb_ledger_raise_watermark(QnetRbLedger* l, uint32_t tick) {
    if (l && tick > l->watermark) l->watermark = tick;
}

// The one way down for the watermark; the other updates only raise it.
void qnet_rb_ledger_lower_watermark(QnetRbLedger* l, uint32_t tick) {
    if (l && tick < l->watermark) l->watermark = tick;
}

void qnet_rb_ledger_note_commit(QnetRbLedger* l) {
    if (l) qnet_rb_ledger_raise_watermark(l, l->episode.target);
}

uint32_t qnet_rb_ledger_runway(const QnetRbLedger* l) { return l ? l->cfg.runway : 0; }
uint32_t qnet_rb_ledger_max_span(const QnetRbLedger* l) { return l ? l->cfg.longest_span : 16; }
uint32_t qnet_rb_ledger_base(const QnetRbLedger* l) { return l ? l->base : 0; }
uint32_t qnet_rb_ledger_span_len(const QnetRbLedger* l) { return l ? l->span_len : 0; }
bool qnet_rb_ledger_active(const QnetRbLedger* l) { return l && l->active; }

// With a watermark the span must start at or after it; before any, only a
// short span counts as confirmed.
bool qnet_rb_span_confirmed(uint32_t load, uint32_t target, uint32_t watermark, uint32_t longest) {
    if (target < load || target - load > longest) return false;
    return watermark ? load >= watermark : target - load < 3;
}

// The later of mismatch and tip, plus the lead: 100 and 104 with a lead of 2 give 106. If adding
// the lead would overflow, it is dropped.
uint32_t qnet_rb_target_for(const QnetRbLedger* l, uint32_t mismatch, uint32_t tip) {
    uint32_t m = mismatch > tip ? mismatch : tip;
    int32_t lead = l ? l->cfg.tip_lead : 0;
    if (lead > 0 && m <= 0xFFFFFFFFu - static_cast<uint32_t>(lead)) return m + static_cast<uint32_t>(lead);
    return m;
}

int qnet_rb_classify_prediction(const QnetRbLedger* l, const QnetRbRow* predicted, const QnetRbRow* real, int mode) {
    if (!predicted || !real) return 0;
    QnetPredictTolerance profile;
    qnet_predict_tolerance_init(&profile);
    QnetPredictSample p = qnet_rb_row_to_sample(predicted), r = qnet_rb_row_to_sample(real);
    return qnet_predict_compare(&p, &r, mode, &profile, l ? &l->compare_hooks : nullptr);
}

// [SECTION] digest chains

static void close_fork_if_agreed(QnetRbDigestChain* c) {
    if (c->fork_valid && c->agreed_valid && c->agreed >= c->fork_tick) c->fork_valid = c->fork_past_gap = 0;
}

// Moves agreed forward over each tick for which both sides hold equal digests, starting at tick 0
// if nothing is agreed yet. It stops at the first missing or differing pair, so agreed never
// passes an in-order fork.
static void chain_advance(QnetRbDigestChain* c) {
    for (int i = 0; i < QNET_RB_WINDOW; ++i) {
        uint32_t t = c->agreed_valid ? c->agreed + 1 : 0;
        if (c->agreed_valid && c->agreed == 0xFFFFFFFFu) break;
        // The mask works as a modulo only if QNET_RB_WINDOW is a power of two. Ticks a window
        // apart share a slot, hence the tick comparison beside each present flag.
        uint32_t s = t & (QNET_RB_WINDOW - 1);
        if (!c->local_present[s] || !c->peer_present[s] || c->local_tick[s] != t || c->peer_tick[s] != t) break;
        if (c->local_digest[s] != c->peer_digest[s]) {
            // An open fork is rewritten only when its own tick has new digests, or when an earlier
            // in-order fork turns up before one found past a gap.
            if (!c->fork_valid || c->fork_tick == t || (c->fork_past_gap && t < c->fork_tick)) {
                c->fork_valid = 1;
                c->fork_past_gap = 0;
                c->fork_tick = t;
                c->fork_ours = c->local_digest[s];
                c->fork_theirs = c->peer_digest[s];
            }
            break;
        }
        c->agreed = t;
        c->agreed_valid = 1;
    }
    close_fork_if_agreed(c);
}

// Storing a tick again replaces its digest. After a tick is run again with a matching result, this
// lets the chain move on and close its fork.
void qnet_rb_chain_put_local(QnetRbDigestChain* c, uint32_t tick, uint32_t digest) {
    uint32_t s = tick & (QNET_RB_WINDOW - 1);
    c->local_tick[s] = tick;
    c->local_digest[s] = digest;
    c->local_present[s] = 1;
    chain_advance(c);
}

void qnet_rb_chain_put_peer(QnetRbDigestChain* c, uint32_t tick, uint32_t digest) {
    uint32_t s = tick & (QNET_RB_WINDOW - 1);
    c->peer_tick[s] = tick;
    c->peer_digest[s] = digest;
    c->peer_present[s] = 1;
    chain_advance(c);
}

bool qnet_rb_chain_local(const QnetRbDigestChain* c, uint32_t tick, uint32_t* digest) {
    uint32_t s = tick & (QNET_RB_WINDOW - 1);
    if (!c->local_present[s] || c->local_tick[s] != tick) return false;
    if (digest) *digest = c->local_digest[s];
    return true;
}

bool qnet_rb_chain_peer(const QnetRbDigestChain* c, uint32_t tick, uint32_t* digest) {
    uint32_t s = tick & (QNET_RB_WINDOW - 1);
    if (!c->peer_present[s] || c->peer_tick[s] != tick) return false;
    if (digest) *digest = c->peer_digest[s];
    return true;
}

// Compares the live slots of the tick right after agreed, so it reports nothing once either slot
// is overwritten. qnet_rb_chain_open_fork returns the saved copy instead.
bool qnet_rb_chain_first_fork(const QnetRbDigestChain* c, uint32_t* tick, uint32_t* ours, uint32_t* theirs) {
    if (c->agreed_valid && c->agreed == 0xFFFFFFFFu) return false;
    uint32_t t = c->agreed_valid ? c->agreed + 1 : 0;
    uint32_t a, b;
    if (!qnet_rb_chain_local(c, t, &a) || !qnet_rb_chain_peer(c, t, &b) || a == b) return false;
    if (tick) *tick = t;
    if (ours) *ours = a;
    if (theirs) *theirs = b;
    return true;
}

bool qnet_rb_chain_open_fork(const QnetRbDigestChain* c, uint32_t* tick, uint32_t* ours, uint32_t* theirs) {
    if (!c->fork_valid) return false;
    if (tick) *tick = c->fork_tick;
    if (ours) *ours = c->fork_ours;
    if (theirs) *theirs = c->fork_theirs;
    return true;
}

// Skips ticks whose digests were lost once both slots have aged out; never
// past a fork seen in order. A pair that differs beyond such a gap is kept
// as the fork (the first one this chain can still see) until every pair
// beyond the gap agrees.
void qnet_rb_chain_jump(QnetRbDigestChain* c) {
    if (!c->agreed_valid || c->agreed == 0xFFFFFFFFu || (c->fork_valid && !c->fork_past_gap)) return;
    uint32_t next = c->agreed + 1;
    // If either side still holds the next tick, its partner may yet arrive, so nothing is skipped.
    if (qnet_rb_chain_local(c, next, nullptr) || qnet_rb_chain_peer(c, next, nullptr)) return;
    bool found = false, differs = false;
    uint32_t highest = c->agreed, fork = 0;
    for (int s = 0; s < QNET_RB_WINDOW; ++s) {
        if (!c->local_present[s] || !c->peer_present[s] || c->local_tick[s] != c->peer_tick[s]) continue;
        uint32_t t = c->local_tick[s];
        if (t <= c->agreed) continue;
        if (c->local_digest[s] != c->peer_digest[s]) {
            if (!differs || t < fork) fork = t;
            differs = true;
        }
        // Finds the newest tick held by both sides. With agreed at 10 and equal pairs at 20, 21
        // and 22, agreed jumps to 22; if 21 differs, agreed stays at 10 and the fork is 21.
        if (t > highest) highest = t;
        found = true;
    }
    if (differs) {
        if (c->fork_valid) return;
        uint32_t s = fork & (QNET_RB_WINDOW - 1);
        c->fork_valid = 1;
        c->fork_past_gap = 1;
        c->fork_tick = fork;
        c->fork_ours = c->local_digest[s];
        c->fork_theirs = c->peer_digest[s];
    } else if (found) {
        c->agreed = highest;
        // No pair lies beyond highest, so this call serves to close a fork kept from past the gap.
        chain_advance(c);
    }
}

// Returns 0 both for no agreement and for agreement on tick 0; qnet_rb_chain_agreed_at tells them
// apart.
uint32_t qnet_rb_chain_agreed(const QnetRbDigestChain* c) { return c->agreed_valid ? c->agreed : 0; }

bool qnet_rb_chain_agreed_at(const QnetRbDigestChain* c, uint32_t tick) {
    return c->agreed_valid && c->agreed >= tick;
}

// Both sides proved equal states at `tick`, and every later tick runs
// again here: any fork kept so far is settled. The peer's digests of later
// ticks stay: a peer that committed first has already run them again and
// sends them only once; a stale one is replaced when its tick runs again.
void qnet_rb_chain_reset_at(QnetRbDigestChain* c, uint32_t tick) {
    // The copy is needed because clearing wipes the digests that the two loops below put back.
    QnetRbDigestChain kept = *c;
    qnet_rb_chain_clear(c);
    c->agreed = tick;
    c->agreed_valid = 1;
    for (int s = 0; s < QNET_RB_WINDOW; ++s) {
        uint32_t t = kept.peer_tick[s];
        // Keeps peer ticks after the reset point and less than one window ahead. No local digest
        // that late is kept, so the chain need not be advanced here.
        if (!kept.peer_present[s] || t <= tick || t - tick >= QNET_RB_WINDOW) continue;
        c->peer_tick[s] = t;
        c->peer_digest[s] = kept.peer_digest[s];
        c->peer_present[s] = 1;
    }
    // Our digests up to the commit stay: a peer whose own side of the
    // episode did not commit (its POST or ours lost) still asks for them.
    for (int s = 0; s < QNET_RB_WINDOW; ++s) {
        uint32_t t = kept.local_tick[s];
        if (!kept.local_present[s] || t > tick || tick - t >= QNET_RB_WINDOW) continue;
        c->local_tick[s] = t;
        c->local_digest[s] = kept.local_digest[s];
        c->local_present[s] = 1;
    }
}

void qnet_rb_chain_clear(QnetRbDigestChain* c) { memset(c, 0, sizeof(*c)); }

// [SECTION] input store

void qnet_rb_store_init(QnetRbInputStore* s, uint32_t seats) {
    memset(s, 0, sizeof(*s));
    s->seats = seats < 1 ? 1 : seats > 8 ? 8 : seats;
    for (QnetRbRow& n : s->neutral) n.buttons = 0xFFFF;
}

// Replaces the row that qnet_rb_store_predict falls back on when the seat has no usable history.
void qnet_rb_store_set_neutral(QnetRbInputStore* s, int seat, const QnetRbRow* row) {
    if (seat >= 0 && seat < 8 && row) s->neutral[seat] = *row;
}

// Stores the row with its predicted flag as given, over whatever shared the slot. Use
// qnet_rb_store_promote to mark it real.
bool qnet_rb_store_put(QnetRbInputStore* s, int seat, const QnetRbRow* row) {
    if (!row || seat < 0 || static_cast<uint32_t>(seat) >= s->seats) return false;
    QnetRbRow r = *row;
    r.present = 1;
    s->rows[seat][r.tick & (QNET_RB_WINDOW - 1)] = r;
    return true;
}

bool qnet_rb_store_get(const QnetRbInputStore* s, int seat, uint32_t tick, QnetRbRow* out) {
    if (seat < 0 || static_cast<uint32_t>(seat) >= s->seats) return false;
    const QnetRbRow& r = s->rows[seat][tick & (QNET_RB_WINDOW - 1)];
    // The slot may hold a tick from another turn of the ring, so the stored tick must match.
    if (!r.present || r.tick != tick) return false;
    if (out) *out = r;
    return true;
}

// Repeats the seat's nearest earlier row, or the neutral row if none is found. The result is also
// stored, so the next prediction can build on it.
bool qnet_rb_store_predict(QnetRbInputStore* s, int seat, uint32_t tick, QnetRbRow* out) {
    if (seat < 0 || static_cast<uint32_t>(seat) >= s->seats) return false;
    QnetRbRow r = s->neutral[seat];
    // Looking back a full window would land on the slot of tick itself, and back <= tick stops the
    // subtraction from going below 0. With 95 held and 96 and 97 absent, tick 98 copies 95; tick 0
    // gets the neutral row.
    for (uint32_t back = 1; back < QNET_RB_WINDOW && back <= tick; ++back) {
        QnetRbRow last;
        if (!qnet_rb_store_get(s, seat, tick - back, &last)) continue;
        r.buttons = last.buttons;
        r.axis_x = last.axis_x;
        r.axis_y = last.axis_y;
        r.aux = last.aux ? 1 : 0;
        break;
    }
    r.tick = tick;
    r.predicted = 1;
    r.present = 1;
    s->rows[seat][tick & (QNET_RB_WINDOW - 1)] = r;
    ++s->invented;
    if (out) *out = r;
    return true;
}

// Stores the real row over the invented one in the same slot and clears predicted whatever the
// caller passed. It does not check that a prediction was there, so promoted counts calls that
// stored a row.
bool qnet_rb_store_promote(QnetRbInputStore* s, int seat, const QnetRbRow* row) {
    if (!row || seat < 0 || static_cast<uint32_t>(seat) >= s->seats) return false;
    QnetRbRow r = *row;
    r.predicted = 0;
    r.present = 1;
    s->rows[seat][r.tick & (QNET_RB_WINDOW - 1)] = r;
    ++s->promoted;
    return true;
}

QnetPredictSample qnet_rb_row_to_sample(const QnetRbRow* row) {
    return QnetPredictSample{row->tick, row->buttons, row->axis_x, row->axis_y, static_cast<uint8_t>(row->predicted ? 1 : 0)};
}
