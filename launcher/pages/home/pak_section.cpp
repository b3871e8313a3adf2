// The controller-port pak controls: the pak-kind combo of a player card and
// the head row of a port's pak card.
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/home/saves.h"
#include "launcher/pages/widgets.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "ui/imgui_compat.h"
#include <cstdio>

namespace {

// Kind 0 has no name in the kind table; the combo shows it as "None".
const char* kind_label(int kind) {
    const char* name = qui_pak_kinds[kind].name;
    return name ? name : "None";
}

}  // namespace

void qui_pak_kind_combo(QuiModel* m, int port, float width) {
    if (!m) return;
    const int current = qui_tpak_inserted(m, port) ? 1 : 0;
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width > 0 ? width : ImGui::GetContentRegionAvail().x);
    if (qui_combo_begin("##pakkind", kind_label(current))) {
        for (int kind = 0; kind < 2; kind++) {
            ImGui::PushID(kind);
            if (ImGui::Selectable(kind_label(kind), kind == current) && kind != current) qui_tpak_toggle(m, port);
            qui_probe(kind_label(kind));
            if (kind == current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    qui_probe("##pakkind");
    ImGui::PopID();
}

std::string qui_tpak_header_text(int port, const char* kind_name) {
    char text[96];
    snprintf(text, sizeof text, "%s %d - %s", "PLAYER", port + 1, kind_name ? kind_name : "");
    for (char* p = text; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    return text;
}

void qui_tpak_section(int port, const char* kind_name) {
    qui_section_header(qui_tpak_header_text(port, kind_name).c_str());
    qui_probe("pak_header");
}
