// Readiness and capability queries of the launcher pages.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/media_paths.h"
#include <cstring>

namespace {

// Answers the pages' questions about what is available, switched on or ready, from the model's
// current fields. The public functions deal with a null model first; these helpers do not, so they
// may be called only after that check. The multitap queries build on one another, so a stored
// setting counts only while its feature is available.
bool psx(const QuiModel* m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }
bool disc_console(const QuiModel* m) { return m->profile && m->profile->media_kind == 1; }
bool disc_verdict_ok(const QuiModel* m) { return m->disc_check.verdict != 0 && m->disc_check.verdict != 3; }
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int qui_player_button_count(const QuiModel* m, int player) {
    if (!m || !m->profile) return 12;
    int n = m->profile->button_count;
    if (m->profile->pad_kinds && m->profile->pad_kind_count > 0) {
        // Only two kinds are read, so players past the second take the second's. A kind missing
        // from the table keeps the profile's full count.
        int kind = m->block.pad_kind[clampi(player, 0, 1)];
        for (int i = 0; i < m->profile->pad_kind_count; i++)
            if (m->profile->pad_kinds[i].kind == kind) n = m->profile->pad_kinds[i].button_count;
    }
    return clampi(n, 0, QUI_MAX_BUTTONS);
}

bool qui_multitap_available(const QuiModel* m) { return m && psx(m) && m->max_players > 2; }
bool qui_multitap_on(const QuiModel* m) { return qui_multitap_available(m) && m->block.multitap; }
bool qui_multitap_analog_available(const QuiModel* m) {
    return qui_multitap_available(m) && !(!m->desc.per_player_pad_kind && m->desc.fixed_pad_kind == 2);
}
bool qui_multitap_analog_on(const QuiModel* m) { return qui_multitap_analog_available(m) && m->block.multitap_analog; }

bool qui_netplay_allowed(const QuiModel* m) {
    if (!m || !m->desc.lobby) return false;
    if (!disc_console(m)) return true;
    // Stricter than setup, which accepts any verdict but 0 and 3: here it must be exactly 1.
    return m->has_game && m->disc_check.verdict == 1 && m->disc_check.accepted && m->sbi_accepted;
}

int qui_memcard_block_mask(const QuiModel* m, int card) {
    if (!m || card < 0 || card > 1) return 0;
    // Keeps the low 15 bits, one per block. A known mask wins; a fresh card or a host that has a
    // card query gives 0 until then.
    if (m->memcard_known[card]) return m->memcard_mask[card] & 0x7FFF;
    if (m->memcard_fresh[card] || m->desc.memcard_query) return 0;
    if (m->profile && m->profile->memcard_answer) {
        // The callback may fill in the mask, so this query can change the model despite its const
        // parameter.
        QuiModel* mm = const_cast<QuiModel*>(m);
        if (m->profile->memcard_answer(mm, card)) return m->memcard_mask[card] & 0x7FFF;
    }
    return card == 0 ? 0x25 : 0x09;
}

bool qui_setup_can_continue(const QuiModel* m) {
    if (!m || m->job_busy || !m->has_game || !m->game_path[0]) return false;
    if (m->desc.needs_bios && !m->bios_usable) return false;
    if (m->disc_count > 1)
        for (int i = 0; i < m->disc_count && i < 8; i++) {
            // A located path goes before the host's default; at most eight discs are checked.
            const char* p = m->disc_located[i][0] ? m->disc_located[i]
                            : m->desc.discs && m->desc.discs[i].default_path ? m->desc.discs[i].default_path : "";
            if (!qui_file_opens(p)) return false;
        }
    if (m->desc.jobs.prepare_required && !m->job_prepared) return false;
    if (disc_console(m)) {
        if (!disc_verdict_ok(m)) return false;
        if (m->desc.lobby && !m->disc_check.accepted) return false;
    }
    return true;
}

bool qui_toolchain_step_ready(const QuiModel* m) {
    if (!m || !m->desc.jobs.toolchain_required) return true;
    if (m->job_busy) return false;
    if (m->toolchain_auto_download) return true;
    // A pending update that was not skipped counts as not ready, unless a zip is chosen.
    if (m->toolchain_present && !(m->toolchain_update && !m->toolchain_update_skipped)) return true;
    return m->toolchain_zip[0] != 0;
}

bool qui_config_player_has_pad(const QuiModel* m) {
    if (!m) return false;
    int p = clampi(m->config_player, 0, QUI_MAX_PLAYERS - 1);
    return m->block.input_source[p] == 2 && m->block.pad_guid[p][0];
}
