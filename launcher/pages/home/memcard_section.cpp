// One memory card slot: the card picture, the enable switch, the card's name
// and used-block count, the strip of its 15 blocks and the Browse and New
// buttons; and the home page's request for tall cards.
#include "launcher/actions.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/home/saves.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

// Draws a memory card slot from the model's block on each call and sends clicks back through
// action functions, so it keeps no card state of its own. The slot section reads the block mask
// once and uses it for both the count and the strip. The small rule functions give picture height,
// block side and used count from plain numbers. The tall-cards flag is shared state that stays
// until set again, and the section reads it at the start of a draw.
bool g_tall_cards = false;

constexpr int kBlocks = 15;
constexpr float kDisabledAlpha = 0.4f;

void probe_slot(int slot, const char* what) {
    char id[48];
    snprintf(id, sizeof id, "mc%d %s", slot, what);
    qui_probe(id);
}

// Bit i of the mask is block i counted from the left, so mask 5 lights the first and third
// squares.
void block_strip(const QuiTheme* t, int mask, float alpha) {
    const float side = qui_memcard_block_side(ImGui::GetContentRegionAvail().x);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImU32 used = qui_color_alpha(qui_theme_u32(t, QUI_COL_ACCENT), alpha);
    const ImU32 free = qui_color_alpha(qui_theme_u32(t, QUI_COL_FRAME), alpha);
    const ImU32 border = qui_color_alpha(qui_theme_u32(t, QUI_COL_BORDER), alpha);
    for (int i = 0; i < kBlocks; i++) {
        const ImVec2 a(at.x + i * (side + 4), at.y), b(a.x + side, a.y + side);
        draw->AddRectFilled(a, b, mask >> i & 1 ? used : free, 3);
        draw->AddRect(a, b, border, 3);
    }
    // Shapes painted through the draw list take no layout room, so this item claims the strip's
    // area and gives the caller's probe something to refer to. Fifteen squares have 14 gaps; below
    // a width of 56 the side goes negative and the claimed size is zero.
    ImGui::Dummy(ImVec2(side > 0 ? kBlocks * side + (kBlocks - 1) * 4 : 0, std::max(side, 0.0f)));
}

}  // namespace

bool qui_home_tall_cards() { return g_tall_cards; }
void qui_home_tall_cards_set(bool on) { g_tall_cards = on; }

float qui_memcard_picture_height(bool tall, float avail_width, float avail_height) {
    if (!tall) return 108;
    // The factor is the inverse of the 0.902439 width ratio used when there is no picture, so such
    // a picture takes at most half the width: 300 wide gives 166.2 high and 150 wide. A width of
    // 400 gives 221.6, cut to 200; a height of 180 leaves 70, raised to 92.
    return std::clamp(std::min(avail_width / 2 * 1.1081082f, avail_height - 110), 92.0f, 200.0f);
}

// The 56 is 14 gaps of 4. A width of 311 gives a side of 17, and 15 * 17 + 56 is 311 again; from
// 326 up the side stays 18.
float qui_memcard_block_side(float avail_width) { return std::min(18.0f, (avail_width - 56) / 15); }

int qui_memcard_used_blocks(int mask) {
    int n = 0;
    for (int i = 0; i < kBlocks; i++) n += mask >> i & 1;
    return n;
}

void qui_memcard_section(QuiModel* m, const QuiTheme* theme, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const bool tall = qui_home_tall_cards();
    const bool enabled = m->block.memcard_slot[slot] != 0;
    const ImVec2 avail = ImGui::GetContentRegionAvail();

    const float h = qui_memcard_picture_height(tall, avail.x, avail.y);
    const QuiTexture& pic = m->memcard_picture;
    const bool has_pic = pic.id && pic.width > 0 && pic.height > 0;
    qui_image_fit(pic, has_pic ? h * pic.width / pic.height : h * 0.902439f, h);
    probe_slot(slot, "picture");

    ImGui::SameLine(0, 14);
    ImGui::BeginGroup();
    bool on = enabled;
    // The checkbox flips only a local copy; the model changes through the toggle call. The rest of
    // this draw keeps using the value read at the top.
    if (ImGui::Checkbox("Enabled", &on)) qui_memcard_enabled_toggle(m, slot);
    probe_slot(slot, "enabled");
    const char* path = m->block.memcard_path[slot];
    char name[32];
    snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
    ImGui::TextColored(qui_theme_vec4(t, enabled ? QUI_COL_ACCENT : QUI_COL_MUTED), "%s",
                       path[0] ? qui_path_file_name(path) : name);
    probe_slot(slot, "name");
    const int mask = qui_memcard_block_mask(m, slot);
    ImGui::Text("%d / 15", qui_memcard_used_blocks(mask));
    probe_slot(slot, "count");
    ImGui::EndGroup();

    const float alpha = enabled ? 1.0f : kDisabledAlpha;
    block_strip(t, mask, alpha);
    probe_slot(slot, "strip");

    // Tall cards put the buttons at the bottom (the spacing before them
    // counted, so they are not cut by the card's edge).
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // With 200 left and a spacing of 8 the filler is 160, and 160 + 8 + 32 uses up the 200.
    ImGui::Dummy(ImVec2(0, tall ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32 - spacing) : 16));
    // Multiplied into the current alpha so an outer fade still counts. The buttons of a disabled
    // slot look faint but still take clicks.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * alpha);
    const float inner = t->metrics[QUI_MET_GAP_Y];
    const float w = (ImGui::GetContentRegionAvail().x - inner) / 2;
    // The callback holds the model pointer, so the model must outlive the pick. A null path leaves
    // the slot as it is.
    if (ImGui::Button("Browse", ImVec2(w, 32)))
        qui_picker_request(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                           "PS1 memory card (.mcd .mcr .mc)", [m, slot](const char* p) {
                               if (p) qui_memcard_select_done(m, slot, p);
                           });
    probe_slot(slot, "Browse");
    ImGui::SameLine(0, inner);
    if (ImGui::Button("New", ImVec2(w, 32)))
        qui_picker_request_save(m, "Create new memory card", {"*.mcd"}, "PS1 memory card (.mcd)",
                                [m, slot](const char* p) {
                                    if (p) qui_memcard_create_done(m, slot, p);
                                });
    probe_slot(slot, "New");
    ImGui::PopStyleVar();
}
