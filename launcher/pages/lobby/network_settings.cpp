// The launcher's own network choices: the file "saves/netplay/network
// settings" beside the program (lobby server URL, preferred address and
// port) and the Network Settings dialog that edits the URL. Only a URL the
// player entered is saved, never the provider's built-in placeholder, so
// that QNET_LOBBY_URL still decides while the player has chosen none.
#include "launcher/binds/ini_set.h"
#include "launcher/file_write.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/page_ops.h"
#include "online/netplay_ops.h"
#include "platform/fs.h"
#include "platform/text_copy.h"
#include "ui/imgui_compat.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// "<program folder>/saves/netplay", or the relative name when the folder is unknown.
std::string settings_folder() {
    char dir[1024];
    return qui_exe_dir(dir, sizeof dir) && dir[0] ? std::string(dir) + "/saves/netplay" : "saves/netplay";
}

std::string settings_path() { return settings_folder() + "/network settings"; }

// A value on one line: line breaks become spaces so it cannot add lines.
std::string one_line(const char* text) {
    // A null text becomes an empty value, so the key is still written.
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

void apply_line(QuiNetplayUi& n, char* line) {
    // Removes LF and CRLF alike. Without a line break the index is that of the NUL, and the write
    // changes nothing.
    line[strcspn(line, "\r\n")] = 0;
    // Only the first '=' separates, so a value may contain others: "lobby_url=a=b" gives "a=b".
    // Blanks are not trimmed, so the key must stand directly before the '='.
    char* eq = strchr(line, '=');
    if (!eq) return;
    *eq = 0;
    const char* value = eq + 1;
    // An unset choice is saved as a key with nothing after it. Skipping it here leaves the field
    // at whatever it held before the load.
    if (!*value) return;
    if (!strcmp(line, "lobby_url")) {
        // Two copies with different uses: lobby_url is the text the dialog edits and may hold the
        // provider's address, while saved_lobby_url is the player's own choice and the one written
        // to the file.
        plat_copy_text(n.lobby_url, sizeof(n.lobby_url), value);
        plat_copy_text(n.saved_lobby_url, sizeof(n.saved_lobby_url), value);
    } else if (!strcmp(line, "preferred_ip")) {
        // advertised_ip gets the stored address as well, so the saved preference is also the
        // address in use after a load.
        plat_copy_text(n.advertised_ip, sizeof(n.advertised_ip), value);
        plat_copy_text(n.preferred_ip, sizeof(n.preferred_ip), value);
    } else if (!strcmp(line, "preferred_port")) {
        plat_copy_text(n.preferred_port, sizeof(n.preferred_port), value);
    }
}

const char* provider_url(const VintrelNetplayOps* ops) {
    // A missing provider, a missing callback and a null answer all become an empty text, which
    // callers can copy without a test.
    const char* url = ops && ops->lobby_url ? ops->lobby_url(ops->user) : nullptr;
    return url ? url : "";
}

// The order matters: the provider learns the URL before the connect, and saved_lobby_url is set
// before the save, which writes that copy and not lobby_url.
void save_url_and_connect(QuiModel* m) {
    const VintrelNetplayOps* ops = m->desc.netplay;
    if (ops && ops->set_lobby_url) ops->set_lobby_url(ops->user, m->net.lobby_url);
    plat_copy_text(m->net.saved_lobby_url, sizeof(m->net.saved_lobby_url), m->net.lobby_url);
    qui_netplay_settings_save(m);
    qui_lobby_connect(m);
}

}  // namespace

void qui_netplay_settings_load(QuiModel* m) {
    if (!m) return;
    FILE* f = qui_file_open_text(settings_path().c_str());
    // With no file to open, the model keeps the values it had and the provider is not told
    // anything.
    if (!f) return;
    char line[320];
    // fgets stores at most 319 characters here. A line without LF was either cut, and its rest is
    // skipped, or is the last line of the file, which feof tells apart.
    while (fgets(line, sizeof(line), f)) {
        // The tail of an over-long line is dropped, never read as a line.
        if (!strchr(line, '\n') && !feof(f)) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
        }
        apply_line(m->net, line);
    }
    fclose(f);
    const VintrelNetplayOps* ops = m->desc.netplay;
    // Done once the whole file is read. An empty URL is not passed on, so the provider keeps its
    // own choice.
    if (m->desc.lobby && ops && ops->set_lobby_url && m->net.lobby_url[0]) ops->set_lobby_url(ops->user, m->net.lobby_url);
}

void qui_netplay_settings_save(QuiModel* m) {
    if (!m) return;
    std::error_code ec;
    // A folder that already exists is not an error. This overload reports through ec instead of
    // throwing, and a failure here means the file is not written.
    std::filesystem::create_directories(settings_folder(), ec);
    const QuiNetplayUi& n = m->net;
    std::string text = "lobby_url=" + one_line(n.saved_lobby_url) + "\n";
    // The address in use stands in when no preference was set, so it becomes the stored preference
    // and is read back as such.
    text += "preferred_ip=" + one_line(n.preferred_ip[0] ? n.preferred_ip : n.advertised_ip) + "\n";
    text += "preferred_port=" + one_line(n.preferred_port) + "\n";
    // A failed write is named on the log; the old file stays.
    const int error = ec ? ec.value() : qui_file_write_atomic(settings_path(), text) ? 0 : errno;
    if (error) fprintf(stderr, "cannot save the network settings: %s\n", plat_error_text(error));
}

void qui_network_settings_open(QuiModel* m) {
    if (!m) return;
    // The field starts from the provider's current URL, which may be its built-in one.
    // saved_lobby_url is left alone, so opening the dialog does not turn that into a player's
    // choice.
    plat_copy_text(m->net.lobby_url, sizeof(m->net.lobby_url), provider_url(m->desc.netplay));
    m->net.network_dialog_open = 1;
}

void qui_network_settings_dialog(QuiModel* m, const QuiTheme* theme) {
    if (!m || !m->net.network_dialog_open) return;
    QuiNetplayUi& n = m->net;
    // The flag opens the popup on the first frame it is set; on later frames the popup is already
    // open and this does nothing.
    if (!ImGui::IsPopupOpen("Network Settings")) ImGui::OpenPopup("Network Settings");
    const ImVec2 center = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(center, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextColored(qui_theme_vec4(theme, QUI_COL_MUTED), "%s", qui_text("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    // The field edits the model's URL directly, which is why Cancel has to put the old text back.
    // Enter in the field reports true and counts as Save.
    const bool entered = ImGui::InputText("##lobby_server_url", n.lobby_url, sizeof(n.lobby_url),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(theme, QUI_COL_MUTED));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
    ImGui::TextUnformatted(qui_text("Online play needs a lobby server address (ws:// or wss://). "
                                    "LAN / Direct IP play works without one."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Spacing();
    bool close = false;
    const bool cancel = ImGui::Button(qui_text("Cancel"), ImVec2(120, 0)) || qui_dialog_escape();
    qui_probe("network_settings.cancel");
    if (cancel) {
        // Undoes the typing by taking the provider's URL again; the provider is told of a new one
        // only on Save.
        plat_copy_text(n.lobby_url, sizeof(n.lobby_url), provider_url(m->desc.netplay));
        close = true;
    }
    ImGui::SameLine();
    // Read after the Cancel step, so it judges the text as it stands now.
    const bool empty = !n.lobby_url[0];
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button(qui_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    qui_probe("network_settings.save");
    // Cancel wins when both happen in one frame. The test for empty is needed besides the disabled
    // button, because Enter in the text field does not go through that button.
    if (!close && !empty && (save || entered)) {
        save_url_and_connect(m);
        close = true;
    }
    // The flag and the popup must end together: with the flag left set, the next frame would open
    // the popup again.
    if (close) {
        n.network_dialog_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
