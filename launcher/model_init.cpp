// qui_model_init and qui_model_store.
#include "launcher/model_init.h"
#include "launcher/actions.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "online/netplay_ops.h"
#include "platform/text_copy.h"
#include <cstdio>
#include <cstring>
#include <string>

// Fills a launcher model from a host descriptor, a saved settings block and a game path, and later
// hands the settings back. qui_model_init copies the descriptor first, because the helpers read
// their limits and offered choices from that copy in m->desc, then corrects m->block in place.
// Order matters: the console profile is looked up before the pad, display and input helpers that
// consult it, and setup_wizard, which reads the game and BIOS fields, runs after the game
// selection and the BIOS check. qui_model_store is the way out.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
template <size_t N>
static bool in_list(int v, const int (&list)[N]) {
    for (int x : list)
        if (x == v) return true;
    return false;
}

// Descriptor copy with its own clamps (a null descriptor leaves zeros).
static void copy_descriptor(QuiModel* m, const QuiHostDesc* desc) {
    if (!desc) {
        m->title = "Unknown Game";
        m->max_players = 2;
        m->media_noun = "ROM";
        return;
    }
    m->has_desc = true;
    QuiHostDesc& d = m->desc;
    // The copy is shallow: strings, pattern lists and callbacks still belong to the host and must
    // outlive the model.
    d = *desc;
    m->title = d.title ? d.title : "Unknown Game";
    m->media_noun = d.media_noun ? d.media_noun : "ROM";
    d.media_noun = m->media_noun;
    if (!d.image_patterns || d.image_pattern_count < 1) {
        d.image_patterns = nullptr;
        d.image_pattern_count = 0;
    }
    if (!d.bios_patterns || d.bios_pattern_count < 1) {
        d.bios_patterns = nullptr;
        d.bios_pattern_count = 0;
    }
    // Without the job gate the job table is zeroed, so later tests of toolchain_required and the
    // job callbacks see nothing to run.
    if (!d.job_gate) memset(&d.jobs, 0, sizeof d.jobs);
    // Zero means the host gave no number and becomes 2; other values are forced into 1 to 8, so -3
    // gives 1 and 12 gives 8.
    m->max_players = d.max_players == 0 ? 2 : clampi(d.max_players, 1, 8);
    d.local_player_limit = clampi(d.local_player_limit, 0, 4);
    d.fixed_pad_kind = clampi(d.fixed_pad_kind, 0, 2);
    d.shortcut_count = clampi(d.shortcut_count, 0, QUI_MAX_SHORTCUTS);
    // Fix the minimum before the maximum, which is raised to meet it: a host that leaves both at 0
    // ends with exactly 2 seats.
    if (d.seat_min <= 0) d.seat_min = 2;
    if (d.seat_max < d.seat_min) d.seat_max = d.seat_min;
    // The list counts only when the lobby, the provider and the list itself are all there; a count
    // of 0 later forces online_list_index back to 0.
    if (d.lobby && d.netplay && d.online_list)
        d.online_list_count = clampi(d.online_list_count, 0, 16);
    else
        d.online_list_count = 0;
    int discs = 0;
    // Counts the leading run of discs that have a default path, at most 8. A gap ends the run:
    // with four discs and an empty third path, the count is 2 and the fourth disc is dropped too.
    while (d.discs && discs < d.disc_count && discs < 8 && d.discs[discs].default_path &&
           d.discs[discs].default_path[0])
        discs++;
    if (discs == 0) d.discs = nullptr;
    d.disc_count = discs;
    m->disc_count = discs;
    m->mods_ops = d.mods_ops;
    m->rom_patch_offered = d.rom_patch_choice != 0;
}

// Host-shortcut rows: defaults from the host, zero codes in the block replaced.
static void shortcut_defaults(QuiModel* m) {
    QuiSettingsBlock& b = m->block;
    if (m->desc.shortcut_default_keys && m->desc.shortcut_default_pads) {
        // The copies take the full size of the model's arrays, not shortcut_count entries, so the
        // host's default tables must be at least that long.
        memcpy(m->shortcut_default_keys, m->desc.shortcut_default_keys, sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, m->desc.shortcut_default_pads, sizeof m->shortcut_default_pads);
        for (int r = 0; r < m->desc.shortcut_count; r++) {
            if (!b.shortcut_keys[r]) b.shortcut_keys[r] = m->shortcut_default_keys[r];
            if (!b.shortcut_pads[r]) b.shortcut_pads[r] = m->shortcut_default_pads[r];
        }
    } else {
        // With no host defaults, the codes the block came in with become the defaults.
        memcpy(m->shortcut_default_keys, b.shortcut_keys, sizeof m->shortcut_default_keys);
        memcpy(m->shortcut_default_pads, b.shortcut_pads, sizeof m->shortcut_default_pads);
    }
}

// Online pages' texts and start values, with what the provider answers.
static void online_start(QuiModel* m) {
    QuiSettingsBlock& b = m->block;
    const VintrelNetplayOps* ops = m->desc.netplay;
    // A launch request left in the incoming block must not carry over into this run.
    memset(&b.lobby_launch, 0, sizeof b.lobby_launch);
    // A saved name wins; the provider is asked only when the block has none. This comes before the
    // name is copied to the edit field and into the room name below.
    if (!b.player_name[0] && ops && ops->player_name) {
        const char* name = ops->player_name(ops->user);
        if (name) plat_copy_text(b.player_name, 64, name);
    }
    QuiNetplayUi& n = m->net;
    memset(&n, 0, sizeof n);
    plat_copy_text(n.name_edit, sizeof n.name_edit, b.player_name);
    const char* url = ops && ops->lobby_url ? ops->lobby_url(ops->user) : nullptr;
    plat_copy_text(n.lobby_url, sizeof n.lobby_url, url);
    if (b.player_name[0]) snprintf(n.host_room_name, sizeof n.host_room_name, "%s's Lobby", b.player_name);
    plat_copy_text(n.preferred_port, sizeof n.preferred_port, "7777");
    plat_copy_text(n.public_address, sizeof n.public_address, "Detecting...");
    plat_copy_text(n.direct_host_ip, sizeof n.direct_host_ip, "127.0.0.1");
    plat_copy_text(n.direct_port, sizeof n.direct_port, "7777");
    // Zero would be a valid row, so -1 stands for no selection.
    n.selected_room = -1;
    n.input_delay = 6;
    n.prediction = 10;
    n.rollback = 1;
    if (ops && ops->input_delay) {
        int delay = ops->input_delay(ops->user);
        // Provider values below 2 are ignored and the start value of 6 stays.
        if (delay >= 2) n.input_delay = delay;
    }
    if (ops && ops->rollback_enabled) n.rollback = ops->rollback_enabled(ops->user) != 0;
}

static void pad_kinds(QuiModel* m) {
    const QuiHostDesc& d = m->desc;
    QuiSettingsBlock& b = m->block;
    if (!d.pad_kind_choice) return;
    for (int p = 0; p < QUI_MAX_PLAYERS; p++) {
        if (!d.per_player_pad_kind) {
            // Without a per-player choice, the saved kinds are overwritten by the host's fixed
            // one.
            b.pad_kind[p] = d.fixed_pad_kind;
            continue;
        }
        const QuiConsoleProfile* pr = m->profile;
        if (pr && pr->pad_kinds && pr->pad_kind_count > 0) {
            bool listed = false;
            for (int k = 0; k < pr->pad_kind_count; k++)
                if (pr->pad_kinds[k].kind == b.pad_kind[p]) listed = true;
            // A saved kind that the console's own list lacks falls back to the first entry of that
            // list.
            if (!listed) b.pad_kind[p] = pr->pad_kinds[0].kind;
        } else {
            // With no list from the profile, an unset kind becomes 1, then input source 1 forces
            // kind 2. Source 2 changes nothing here, unlike in qui_pad_kind_follow_source, so a
            // saved kind survives loading.
            if (b.pad_kind[p] == 0) b.pad_kind[p] = 1;
            if (b.input_source[p] == 1) b.pad_kind[p] = 2;
        }
    }
}

// Aspect index and screen layout.
static void aspect_and_layout(QuiModel* m) {
    const QuiHostDesc& d = m->desc;
    QuiSettingsBlock& b = m->block;
    if (d.aspects && d.aspect_count > 0) {
        // A host list of aspects takes precedence over the mask; with neither, the saved index is
        // left as it is.
        b.aspect_index = clampi(b.aspect_index, 0, d.aspect_count - 1);
    } else if (d.aspect_mask) {
        // Steps down to the nearest offered aspect. With mask 3 and saved index 2, bit 2 is clear,
        // so the index becomes 1. Index 0 ends the search without its bit being tested.
        int a = clampi(b.aspect_index, 0, 2);
        while (a > 0 && !(d.aspect_mask & (1 << a))) a--;
        b.aspect_index = a;
    }
    if (d.screen_layouts && d.screen_layout_count > 0)
        b.screen_layout = clampi(b.screen_layout, 0, d.screen_layout_count - 1);
    else
        b.screen_layout = 0;
}

// Values of the display page, each only when its choice is offered.
static void display_choices(QuiModel* m) {
    const QuiHostDesc& d = m->desc;
    QuiSettingsBlock& b = m->block;
    static const int kWidths[] = {960, 1280, 1600, 1920};
    static const int kTargets[] = {0, 90, 120, 144, 165, 240};
    if (d.window_size_choice && !in_list(b.window_width, kWidths)) b.window_width = 960;
    if (d.supersampling_choice) b.supersampling = b.supersampling <= 0 ? 1 : b.supersampling > 4 ? 4 : b.supersampling;
    if (d.screen_model_choice) {
        // The range comes from the console profile when it gives a count, otherwise four models
        // are assumed.
        int count = m->profile && m->profile->screen_model_count > 0 ? m->profile->screen_model_count : 4;
        b.screen_model = clampi(b.screen_model, 0, count - 1);
    }
    if (d.texture_filter_choice) b.texture_filter = b.texture_filter != 0;
    if (d.fmv_filter_choice && (b.fmv_filter < 1 || b.fmv_filter > 4)) b.fmv_filter = 4;
    if (d.renderer_choice) {
        if (d.renderer_names && d.renderer_count > 0) {
            // Here the saved name decides and the index is derived from it, so the choice survives
            // a host reordering its list. An unknown name selects entry 0.
            int found = 0;
            for (int i = 0; i < d.renderer_count; i++)
                if (d.renderer_names[i] && strcmp(d.renderer_names[i], b.renderer_name) == 0) {
                    found = i;
                    break;
                }
            b.renderer_index = found;
            qui_renderer_name_store(m);
        } else if (d.renderer_labels && d.renderer_count > 0) {
            // Labels have no saved name to match, so an index in range is kept. Otherwise the
            // first label containing "OpenGL" is taken, or entry 0 if there is none.
            if (b.renderer_index < 0 || b.renderer_index >= d.renderer_count) {
                int gl = 0;
                for (int i = 0; i < d.renderer_count; i++)
                    if (d.renderer_labels[i] && strstr(d.renderer_labels[i], "OpenGL")) {
                        gl = i;
                        break;
                    }
                b.renderer_index = gl;
            }
        } else {
            b.renderer_index = b.renderer_index != 0;
        }
    }
    if (d.present_target_choice && !in_list(b.present_target, kTargets)) b.present_target = 0;
    if (d.vsync_choice && (b.vsync_mode < 1 || b.vsync_mode > 3)) b.vsync_mode = 1;
    if (d.languages && d.language_count > 0) b.language_index = clampi(b.language_index, 0, d.language_count - 1);
}

static void input_choices(QuiModel* m) {
    const QuiHostDesc& d = m->desc;
    QuiSettingsBlock& b = m->block;
    if (d.deadzone_steps) {
        // Integer division rounds toward zero to a step of 5 before the clamp: 23 becomes 20, and
        // 63 becomes 60 and then 50. Entry 0 decides for both entries.
        int z = b.deadzone[0] / 5 * 5;
        z = clampi(z, 0, 50);
        b.deadzone[0] = b.deadzone[1] = z;
    }
    if (d.keyboard_mouse) {
        // A sensitivity of zero or less counts as not configured yet, and only then are the input
        // source and mouse look set. A positive value keeps the player's choices and is just
        // clamped.
        if (b.mouse_sensitivity <= 0) {
            b.input_source[0] = 1;
            b.mouse_look = 1;
            b.mouse_sensitivity = 0.06f;
        } else {
            b.mouse_sensitivity = clampf(b.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (d.gyro) b.gyro_sensitivity = b.gyro_sensitivity <= 0 ? 1.0f : clampf(b.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile && m->profile->profile_count)
        b.profile_count = b.profile_count == 0 ? 8 : clampi(b.profile_count, 1, 16);
}

// Setup wizard and toolchain state of hosts with build jobs.
static void setup_wizard(QuiModel* m) {
    const QuiHostJobs& j = m->desc.jobs;
    if (!m->desc.job_gate) {
        m->wizard_step = 1;
        m->toolchain_present = true;
        return;
    }
    // The text "--" counts as no size, just like an empty field.
    bool size_known = m->game_size[0] && strcmp(m->game_size, "--") != 0;
    // An unusable BIOS opens the wizard only when the host needs one and a rebuild would not
    // settle it.
    m->wizard_open = m->desc.force_setup || !m->has_game || !size_known ||
                     (m->desc.needs_bios && !m->bios_usable && !m->bios_needs_rebuild);
    if (!j.toolchain_required) {
        m->wizard_step = 1;
        m->toolchain_present = true;
        return;
    }
    m->toolchain_present = j.toolchain_check && j.toolchain_check();
    m->toolchain_update = false;
    if (!m->toolchain_present) {
        // This must come after qui_model_init has emptied the status line, or the message would be
        // lost.
        if (j.toolchain_status && j.toolchain_status[0]) plat_copy_text(m->status, sizeof m->status, j.toolchain_status);
    } else if (j.version && j.version(m->toolchain_installed, m->toolchain_latest)) {
        m->toolchain_update = true;
    }
    bool toolchain_step = !m->toolchain_present || (m->toolchain_update && !m->toolchain_update_skipped);
    // Step 0 is the toolchain step. It is chosen only while the wizard is open and the toolchain
    // is missing or has an update that was not skipped.
    m->wizard_step = m->wizard_open && toolchain_step ? 0 : 1;
}

// Default key names of the label caches, by button position.
static void label_caches(QuiModel* m) {
    static const char* const kKeys[12] = {"Up", "Down", "Left", "Right", "X", "Z",
                                          "S",  "A",    "D",    "C",     "Enter", "RShift"};
    int count = m->profile ? m->profile->button_count : 12;
    // Keeps the loop inside the label arrays when a profile names more buttons than they hold.
    if (count > QUI_MAX_BUTTONS) count = QUI_MAX_BUTTONS;
    QuiBindLabels& l = m->labels;
    for (int p = 0; p < QUI_MAX_PLAYERS; p++)
        for (int i = 0; i < count; i++) {
            // Only twelve names exist, so buttons from index 12 on start as unbound.
            plat_copy_text(l.key[p][i], 32, i < 12 ? kKeys[i] : "(unbound)");
            plat_copy_text(l.alt_key[p][i], 32, "(unbound)");
            plat_copy_text(l.pad[p][i], 32, "(unbound)");
        }
    memset(l.hotkey, 0, sizeof l.hotkey);
}

void qui_model_init(QuiModel* m, const QuiSettingsBlock* block, const QuiHostDesc* desc, const char* game_path) {
    if (!m) return;
    // Wipes the model bytewise without releasing anything. Neither block nor desc may point into
    // this model, since both are read after the wipe.
    memset((void*)m, 0, sizeof *m);
    copy_descriptor(m, desc);
    const QuiHostDesc& d = m->desc;
    QuiSettingsBlock& b = m->block;
    // A null block leaves zeros, which then pass through the same corrections as saved values.
    if (block) b = *block;

    if (b.online_list_index < 0 || b.online_list_index >= d.online_list_count) b.online_list_index = 0;
    // The block counts discs from 1 and the model from 0, with -1 for no discs. On a two-disc
    // game, a saved 3 gives index 1 and a saved 0 gives index 0.
    m->disc_current = m->disc_count <= 0 ? -1 : clampi(b.current_disc - 1, 0, m->disc_count - 1);

    static const int kBuffers[] = {50, 100, 150, 200};
    static const int kIntervals[] = {1, 4, 8, 12, 15};
    if (!in_list(b.rewind_buffer, kBuffers)) b.rewind_buffer = 50;
    if (!in_list(b.rewind_interval, kIntervals)) b.rewind_interval = 15;

    if (d.rom_patch_choice) {
        // A patch cannot stay enabled without a file to apply.
        if (!b.rom_patch_path[0]) b.rom_patch_enabled = 0;
    } else {
        b.rom_patch_enabled = 0;
        b.rom_patch_path[0] = 0;
    }
    // The source path and checksums of an earlier patching are dropped at each start, even when
    // the patch itself is kept.
    b.patch_source_path[0] = 0;
    b.patched_sha1[0] = 0;
    b.patched_crc32[0] = 0;

    // The fallbacks are repeated because a null descriptor skips those in copy_descriptor and
    // leaves both limits at 0.
    int seat_min = d.seat_min > 0 ? d.seat_min : 2, seat_max = d.seat_max > seat_min ? d.seat_max : seat_min;
    b.seat_count = clampi(b.seat_count <= 0 ? seat_min : b.seat_count, seat_min, seat_max);

    shortcut_defaults(m);

    if (d.scaling_filter) {
        b.linear_filter = b.linear_filter != 0;
        // The two scalers exclude each other, and the linear filter wins.
        if (b.linear_filter) b.sharp_fractional = 0;
    }
    if (d.frame_blend) b.frame_blend = b.frame_blend != 0;
    if (d.run_ahead) b.run_ahead = clampi(b.run_ahead, 0, 4);

    online_start(m);

    if (d.defaults_block) {
        m->defaults = *d.defaults_block;
        m->has_defaults = true;
    }
    if (!d.aspect_lock) b.aspect_lock = 0;
    // Only a negative value gives 0; zero and above give 1, so a cleared block ends with both
    // slots at 1.
    for (int c = 0; c < 2; c++) b.memcard_slot[c] = b.memcard_slot[c] < 0 ? 0 : 1;

    m->profile = qui_console_profile_find(desc);
    // The profile can only lower the host's player limit, never raise it.
    if (m->profile->max_players > 0) m->max_players = clampi(m->max_players, 1, m->profile->max_players);
    // Online play needs at least two seats, even where max_players is 1. host_seats must be set
    // after online_start, which clears m->net.
    m->online_seats = clampi(m->max_players, 2, 8);
    m->net.host_seats = m->online_seats;

    pad_kinds(m);
    int ports = qui_port_count(m);
    for (int p = 0; p < ports; p++) qui_port_refresh(m, p);
    aspect_and_layout(m);
    display_choices(m);
    input_choices(m);

    char remembered[QUI_PATH];
    std::string given = game_path ? game_path : "";
    // A path found in the media configuration is preferred to the one passed in, which serves as
    // the fallback.
    if (qui_media_cfg_find(desc, given.c_str(), remembered, sizeof remembered))
        qui_game_select_kept(m, remembered);
    else
        qui_game_select_kept(m, given.c_str());
    qui_password_load(m);
    qui_memcard_refresh(m, 0);
    qui_memcard_refresh(m, 1);

    // Reset only after the calls above, which work on the whole model, so the launcher opens on
    // the home page with an empty status whatever they set.
    m->page = QUI_PAGE_HOME;
    m->action = 0;
    m->wizard_open = false;
    m->first_run_setup = false;
    m->status[0] = 0;
    memset(&m->capture, 0, sizeof m->capture);
    m->job_progress = -1;
    if (!d.jobs.toolchain_required) {
        m->desc.jobs.toolchain_check = nullptr;
        m->desc.jobs.toolchain_ensure = nullptr;
        m->desc.jobs.version = nullptr;
    }

    // Has to precede setup_wizard, which reads bios_usable and bios_needs_rebuild.
    qui_bios_check(m);

    if (d.open_online_page && d.lobby && d.netplay) {
        m->page = QUI_PAGE_LOBBIES;
        // The list a player comes back to is the one the room was found on.
        m->net.mode = d.open_online_page == 2 ? 1 : 2;
        const VintrelNetplayOps* ops = d.netplay;
        if (ops->in_room && ops->in_room(ops->user)) {
            m->net.lobby_connect_requested = 1;
            if (d.return_message && d.return_message[0]) {
                // The host's return message does double duty: it is shown as text and also taken
                // as the address of the LAN room.
                plat_copy_text(m->net_return_message, sizeof m->net_return_message, d.return_message);
                m->net.in_lan_room = 1;
                plat_copy_text(m->net.lan_room_address, sizeof m->net.lan_room_address, d.return_message);
            }
            if (ops->rollback_enabled) m->net.rollback = ops->rollback_enabled(ops->user) != 0;
            if (ops->input_delay) {
                int delay = ops->input_delay(ops->user);
                m->net.input_delay = delay < 2 ? 6 : delay;
            }
        }
    }

    setup_wizard(m);
    label_caches(m);
}

// The host gets the corrected values, not the ones it passed in. With a null block the game is
// still remembered.
void qui_model_store(QuiModel* m, QuiSettingsBlock* block) {
    if (!m) return;
    if (block) *block = m->block;
    qui_rom_cfg_store(m);
}
