// The launcher pages' entry points: what the launcher core calls (the whole
// window, the moderation list, the mods commit, the path resolver), the
// section bodies the section registry wraps, and every page, dialog and
// helper the pages share. Widgets are in widgets.h, the UI clock in
// ui_clock.h. Records of later pages are declared where they are built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QuiModel;
struct QuiTheme;
struct QuiTexture;
struct ImVec2;
struct VintrelNetplayOps;
struct VintrelNetplayChatLine;
struct VintrelNetplayMember;
struct ModAuthorLink;
struct ModFeatureRow;
struct ModOptionRow;
struct ModPackageRow;
struct QuiRoomView;
struct QuiSeatTable;
struct QuiPickerRequest;
struct QuiModerationEntry;
struct QuiModResourceTarget;
struct QuiPadChoice;

// ---- Launcher window frame and footer ----
// Draws the whole launcher window for the model's page.
void qui_launcher_draw(QuiModel* m, const QuiTheme* theme, float width, float height);
// Paints the backdrop of the main viewport.
void qui_backdrop_draw(const ImVec2& position, const ImVec2& size);
void qui_footer_draw(QuiModel* m, const QuiTheme* theme, float footer_height);

// ---- Home page ----
void qui_home_draw(QuiModel* m, const QuiTheme* theme, float window_width);
void qui_game_section(QuiModel* m, const QuiTheme* theme, bool full_height);
void qui_players_section(QuiModel* m, const QuiTheme* theme, int seat, float card_width);
void qui_pad_mode_combo(QuiModel* m, const QuiTheme* theme, int seat, float width);
// Page layout flags read by the section draw functions.
bool qui_home_compact();
bool qui_settings_wide();
// The home page asks for memory cards that take the free height in this
// frame; the save section reads the request and clears it after drawing.
bool qui_home_tall_cards();
void qui_home_tall_cards_set(bool on);

// ---- Settings page ----
void qui_settings_draw(QuiModel* m, const QuiTheme* theme);
void qui_display_page(QuiModel* m, const QuiTheme* theme);
void qui_aspect_ratio_row(QuiModel* m, const QuiTheme* theme);
void qui_run_ahead_row(QuiModel* m, const QuiTheme* theme);
void qui_audio_page(QuiModel* m, const QuiTheme* theme);
bool qui_display_has_extras(const QuiModel* m);
void qui_input_page(QuiModel* m, const QuiTheme* theme);
void qui_hotkeys_page(QuiModel* m, const QuiTheme* theme);
void qui_system_page(QuiModel* m, const QuiTheme* theme);
void qui_solar_section(QuiModel* m, const QuiTheme* theme);

// ---- Controller page ----
void qui_controller_page(QuiModel* m, const QuiTheme* theme);
// The entries of an open input-source combo.
void qui_input_source_combo(QuiModel* m, int seat);
// Appends an input-source choice unless its GUID is listed or the list is full.
bool qui_pad_choice_add(QuiPadChoice* list, int* count, const char* guid, const char* name, int instance_id,
                        bool connected);
// -1 unless the controller page's "Auto Map All" runs.
int qui_auto_map_index();
// Ends the Auto Map run (Esc during a capture).
void qui_auto_map_cancel();

// ---- Shader presets ----
void qui_shader_list_load();
void qui_shader_picker(QuiModel* m, const QuiTheme* theme, float label_offset);

// ---- Binding tables, shortcuts and assist tools ----
// The binding tables of a seat, drawn in the controller page's bindings box.
void qui_binding_tables(QuiModel* m, const QuiTheme* theme, int seat);
void qui_assist_tools_page(QuiModel* m, const QuiTheme* theme);
void qui_shortcut_table(QuiModel* m, const QuiTheme* theme, const char* table_id, int row_limit, bool reset);
void qui_controller_shortcut_table(QuiModel* m, const QuiTheme* theme);
void qui_shortcut_chord_hint(QuiModel* m, const QuiTheme* theme);
bool qui_shortcut_pad_column(const QuiModel* m);

// ---- Saves, memory cards, paks and ROM patch ----
void qui_saves_section(QuiModel* m, const QuiTheme* theme);
void qui_memcard_section(QuiModel* m, const QuiTheme* theme, int slot);
void qui_tpak_section(int port, const char* kind_name);
void qui_pak_kind_combo(QuiModel* m, int port, float width);
void qui_rom_patch_section(QuiModel* m, const QuiTheme* theme);

// ---- Lobby list page ----
// The chat operations of a chat panel: send returns 0 when sent, row
// non-zero when it filled the line.
struct QuiChatOps {
    void* user;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*row)(void* user, int index, VintrelNetplayChatLine* out);
};
void qui_netplay_lobbies(QuiModel* m, const QuiTheme* theme);
void qui_players_online_panel(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider);
// A titled chat log (hiding ignored and blocked senders, following new
// lines) over an edit line; a failed send leaves the text and puts
// failure_text into the status line. seen and refocus live in the model.
void qui_chat_panel(QuiModel* m, const QuiTheme* theme, const QuiChatOps& chat, const char* id, const char* title,
                    const char* empty_text, const char* hint, const char* failure_text, char* edit, size_t edit_size,
                    int32_t* seen, uint8_t* refocus);
// Asks the provider to connect (when it is not) and list rooms; sets
// lobby_connect_requested. Also the footer's Refresh.
void qui_lobby_connect(QuiModel* m);
// The status line follows the lobby connection: a connection clears
// "Connecting…" and an earlier failure; a connect that ended without one
// turns "Connecting…" into the failure. In LAN / Direct IP mode the lobby's
// state is never the status.
void qui_lobby_status_upkeep(QuiModel* m, const VintrelNetplayOps* provider);
// The provider's pending error code as the status text (or its dialog),
// then clears it.
void qui_netplay_error_poll(QuiModel* m, const VintrelNetplayOps* provider);
// A line goes when it stops being true: the host's "seat is free again"
// once a guest sits there again, "The host closed the room." and "The
// host's game stopped answering, so the room is gone." once that host's
// address lists a room again.
void qui_room_lines_upkeep(QuiModel* m, const VintrelNetplayOps* provider);
// After this computer went silent and lost its seat: the room it sat in
// may be joined again (the LAN list's "Join Again"), and joining it.
bool qui_rejoin_offered(const QuiModel* m);
void qui_rejoin(QuiModel* m);
// A launch the provider reports: the mods prepared, the record copied into
// the settings block and the action set to play; or "Cannot start: ...".
void qui_room_launch(QuiModel* m);
void qui_netplay_view_combo(QuiModel* m);
void qui_cursor_center_y(float row_height, float item_height);

// ---- Lobby room page ----
void qui_lobby_room(QuiModel* m, const QuiTheme* theme);
void qui_room_footer_draw(QuiModel* m, const QuiTheme* theme, float left_x, float top_y, float height, float width);
void qui_room_snapshot(QuiModel* m, const VintrelNetplayOps* provider, QuiRoomView* view);
void qui_room_players_draw(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider,
                           const QuiRoomView* view);
void qui_seat_table_draw(const char* table_name, const char* caption, int table_index, int first_row, int end_row);
void qui_member_row_draw(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider,
                         const QuiSeatTable* table, int row, const QuiSeatTable* tables, int table_count, bool is_host,
                         float font_size);
void qui_room_start(QuiModel* m, const VintrelNetplayOps* provider);
int qui_p2_memcard_state(const QuiModel* m);
void qui_p2_memcard_icon(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider,
                         const VintrelNetplayMember* member, bool is_host);

// ---- Host, join, direct-join and automatch dialogs ----
void qui_host_dialog_open(QuiModel* m);
void qui_host_dialog(QuiModel* m, const QuiTheme* theme);
void qui_lobby_join_selected(QuiModel* m);
void qui_join_password_dialog(QuiModel* m, const QuiTheme* theme);
void qui_join_direct_dialog(QuiModel* m, const QuiTheme* theme);
void qui_automatch_toggle(bool queued, const VintrelNetplayOps* provider, QuiModel* m);
void qui_automatch_dialogs(QuiModel* m, const QuiTheme* theme);

// ---- Mode chooser, sign-in and player name ----
void qui_netplay_mode_page(QuiModel* m, const QuiTheme* theme);
void qui_signin_page(QuiModel* m, const QuiTheme* theme);
void qui_player_name_dialog_open(QuiModel* m);
void qui_player_name_dialog(QuiModel* m, const QuiTheme* theme);
bool qui_signin_panel(QuiModel* m, const QuiTheme* theme);
bool qui_choice_card(const QuiTheme* theme, const char* id, const char* title, const char* description, float width,
                     bool accent);

// ---- Network settings and ports ----
void qui_netplay_settings_load(QuiModel* m);
void qui_netplay_settings_save(QuiModel* m);
void qui_network_settings_open(QuiModel* m);
void qui_network_settings_dialog(QuiModel* m, const QuiTheme* theme);
void qui_local_addresses_refresh(QuiModel* m);
int qui_endpoint_port(const char* text);
int qui_endpoint_set_port(char* text, size_t size, int port);
int qui_port_probe(int first_port, int tries);
bool qui_port_free(int port);
int qui_guest_endpoint(char* out, size_t size);

// ---- Moderation list, player menu and reports ----
// The list's record and limits are in lobby/moderation.h; the launcher core
// loads the list once per window.
void qui_moderation_load(const char* base_folder);
int qui_moderation_save();
void qui_moderation_set(const char* account_id, const char* name, int kind);
const QuiModerationEntry* qui_moderation_find(const char* account_id);
int qui_moderation_kind(const char* account_id);
bool qui_moderation_is_blocked(const char* account_id);
bool qui_moderation_is_muted(const char* account_id);
int qui_moderation_count();
bool qui_moderation_entry(int index, char* id, size_t id_size, char* name, size_t name_size, int* kind);
size_t qui_moderation_blocked_ids(char* out, size_t size);
void qui_blocks_sync(QuiModel* m);
// The right-click menu of the item just drawn (a player's name), online
// mode only; push an id per row. message_id null: no Report Message.
void qui_player_menu(QuiModel* m, const QuiTheme* theme, const char* account_id, const char* name,
                     const char* message_id);
void qui_moderation_dialog(QuiModel* m, const QuiTheme* theme);
void qui_report_dialog(QuiModel* m, const QuiTheme* theme);
void qui_trim_in_place(char* text);

// ---- Room settings and mods dialogs ----
void qui_room_address_draw(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider);
void qui_match_settings_draw(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider, bool is_host);
void qui_lobby_mods_dialog(QuiModel* m, const QuiTheme* theme, const VintrelNetplayOps* provider, bool is_host);
void qui_readonly_field(const char* id, const char* text, const ImVec2& size, const QuiTheme* theme);
bool qui_download_icon_button(const char* id, float side, bool enabled, const QuiTheme* theme, const char* tooltip);

// ---- Mods page, installed packages and features ----
void qui_mods_page(QuiModel* m, const QuiTheme* theme);
void qui_mods_packages_view(QuiModel* m, const QuiTheme* theme);
// The provider's last error when it has a non-empty one, else "The mod
// operation failed.", into mods_status.
void qui_mods_fail_status(QuiModel* m);
// Commits the mod selection for the game PLAY would start: true without a
// model, a provider or its play slot; false (with the failure text) when
// the provider refuses.
bool qui_mods_commit_for_play(QuiModel* m);
void qui_mod_author_line(const char* author, const ModAuthorLink* links, int link_count, const QuiTheme* theme);
bool qui_mod_package_matches(const char* search, const ModPackageRow* row);
void qui_mod_option_widget(QuiModel* m, const ModFeatureRow* feature, const ModOptionRow* option);
bool qui_mod_option_int(const ModOptionRow* option, char* out, size_t capacity);
bool qui_mod_option_text(const ModOptionRow* option, char* out, size_t capacity);
// Completion of the Install request: installs the chosen package (nothing
// when cancelled) and reports in mods_status.
void qui_mods_install_done(QuiModel* m, const char* path);
void qui_mods_features_view(QuiModel* m, const QuiTheme* theme);
bool qui_mod_feature_matches(const char* search, const ModFeatureRow* row);
bool qui_mod_feature_less(const ModFeatureRow& a, const ModFeatureRow& b);
bool qui_mods_enable_all(QuiModel* m, bool on);
void qui_mod_validation_block(QuiModel* m, const QuiTheme* theme, const ModFeatureRow* feature);
// Completion of a resource's file or folder request (nothing when cancelled).
void qui_mod_resource_done(const QuiModResourceTarget& target, const char* path);

// ---- First-run setup ----
void qui_first_run_setup(QuiModel* m, const QuiTheme* theme);
void qui_setup_working(QuiModel* m, const QuiTheme* theme);
void qui_setup_discs(QuiModel* m, const QuiTheme* theme, const char* const* patterns, int count,
                     const char* filter_label, const char* help_text);
int qui_console_kind(const char* name);

// ---- BIOS, disc and game pickers ----
void qui_bios_row(QuiModel* m, const QuiTheme* theme);
void qui_bios_switch_dialog(QuiModel* m, const QuiTheme* theme);
void qui_bios_not_ready_dialog(QuiModel* m, const QuiTheme* theme);
void qui_disc_section(QuiModel* m, const QuiTheme* theme, float width);
void qui_bios_file_pick(QuiModel* m, const char* title, bool inline_browser);
void qui_game_pick_request(QuiPickerRequest* out, QuiModel* m, const char* title, const char* const* patterns,
                           int count, const char* filter_label, bool inline_browser);
void qui_game_file_pick(QuiModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool inline_browser);

// ---- File pickers and the built-in file browser ----
// Completion of a file request: the chosen path, or null when cancelled.
using QuiPickerDone = std::function<void(const char* path)>;
void qui_picker_request(QuiModel* m, const char* title, const std::vector<std::string>& patterns,
                        const char* filter_description, QuiPickerDone done);
void qui_picker_request_save(QuiModel* m, const char* title, const std::vector<std::string>& patterns,
                             const char* filter_description, QuiPickerDone done);
void qui_picker_request_folder(QuiModel* m, const char* title, QuiPickerDone done);
void qui_picker_run(QuiModel* m, QuiPickerRequest* request);
void qui_file_pick(QuiModel* m, QuiPickerRequest* request);
void qui_file_browser(QuiModel* m, const QuiTheme* theme, bool in_popup);
// The built-in browser serves a request outside the first-run wizard (the
// frame then shows it in its own modal).
bool qui_builtin_picker_modal_open();
void qui_picker_finish(const char* path);
// Backslashes become slashes; a relative path is taken from the program's folder.
std::string qui_path_resolve(const char* path);
