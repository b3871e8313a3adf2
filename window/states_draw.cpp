// States panel drawing with Dear ImGui: the shared window, the save-state
// browser grid and the rewind panel, textures made on first use, the font.
#include "ui/imgui_compat.h"
#include "window/states.h"
#include <SDL.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>

// Draws the states window from the shared cyc_states, whose mode decides whether cyc_states_draw
// shows the slot browser, the rewind body or nothing. Both bodies send their thumbnails through
// draw_picture, which gets a cached texture from thumb_texture or paints a placeholder. Clicks on
// pictures only move the selection; saving, loading and resuming wait for a button. The font
// loader needs a live ImGui context and leaves the font null when the file is absent, in which
// case the window keeps the current font.
void cyc_states_load_font() {
    cyc_states.font = nullptr;
    if (!ImGui::GetCurrentContext()) return;
    char* base = SDL_GetBasePath();
    char path[1200];
    // SDL's base path already ends in a separator, so none is added; with no base path the font is
    // sought relative to the working directory.
    snprintf(path, sizeof path, "%sassets/fonts/LatoLatin-Regular.ttf", base ? base : "");
    if (base) SDL_free(base);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    cyc_states.font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path, 20.0f);
}

// Pixels are uploaded only when the texture is created, so new pixels in a thumbnail show only
// after its old texture is destroyed and the pointer cleared. A failed creation leaves the pointer
// null and is tried again on the next draw.
static SDL_Texture* thumb_texture(CycThumbnail* thumb) {
    if (!thumb->valid || !cyc_states.renderer) return nullptr;
    if (!thumb->texture) {
        thumb->texture = SDL_CreateTexture(cyc_states.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           CYC_THUMB_W, CYC_THUMB_H);
        if (thumb->texture) SDL_UpdateTexture(thumb->texture, nullptr, thumb->pixels, CYC_THUMB_W * 4);
    }
    return thumb->texture;
}

// The picture or its placeholder at the cursor; true when clicked.
static bool draw_picture(CycThumbnail* thumb, float w, float h) {
    SDL_Texture* texture = thumb_texture(thumb);
    ImVec2 at = ImGui::GetCursorScreenPos();
    if (texture) {
        ImGui::Image(cyc_imgui_texture(texture), ImVec2(w, h));
    } else {
        // The draw list takes no layout space, so the Dummy reserves the same rectangle and gives
        // the click test below an item to check.
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + h), IM_COL32(25, 32, 45, 255), 4.0f);
        ImGui::Dummy(ImVec2(w, h));
    }
    return ImGui::IsItemClicked();
}

// Without a host frame counter the entry's own frame stands in for now, giving an age of 0. With
// one, 120 frames at 1/60 second each give 2.0.
static double entry_age(const CycRewindEntry& e) {
    long now = cyc_states.host.frame_counter ? cyc_states.host.frame_counter() : e.frame;
    return (double)(now - e.frame) * cyc_states.host.seconds_per_frame;
}

static void draw_browser() {
    CycStatesPanel& s = cyc_states;
    ImGui::TextUnformatted("Enter / A: load   S / X: save   Escape / B: close");
    ImGui::Separator();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::BeginChildFlags("slots", ImVec2(0, avail.y - 100.0f), ImGuiChildFlags_Borders);
    float width = ImGui::GetContentRegionAvail().x;
    int columns = (int)(width / 220.0f);
    // A width of 700 gives 3 columns; the clamp keeps at least one, so the divisions and the
    // modulo below never meet zero.
    s.columns = columns < 1 ? 1 : columns > 4 ? 4 : columns;
    // Only the gaps between columns are taken off: 1000 wide with 4 columns gives (1000 - 36) / 4
    // = 241 per cell.
    float w = (width - (float)(s.columns - 1) * 12.0f) / (float)s.columns;
    float h = w * 108.0f / 192.0f;
    for (int i = 0; i < CYC_STATE_SLOTS; i++) {
        if (i % s.columns != 0) ImGui::SameLine(0.0f, 12.0f);
        CycStateSlot& slot = s.slots[i];
        ImGui::PushID(i);
        ImGui::BeginGroup();
        ImVec2 cell = ImGui::GetCursorScreenPos();
        char label[48];
        snprintf(label, sizeof label, "Slot %02d%s", i + 1, i == s.selected_slot ? "  selected" : "");
        if (ImGui::Selectable(label, i == s.selected_slot, 0, ImVec2(w, 20.0f))) s.selected_slot = i;
        if (draw_picture(&slot.thumb, w, h)) s.selected_slot = i;
        ImGui::TextUnformatted(slot.exists ? slot.time_label : "Empty");
        ImGui::EndGroup();
        // After EndGroup the whole group is the last item, so its lower edge includes the time
        // label.
        if (i == s.selected_slot) {
            ImVec2 end = ImGui::GetItemRectMax();
            ImGui::GetWindowDrawList()->AddRect(cell, ImVec2(cell.x + w, end.y), IM_COL32(100, 178, 255, 255), 3.0f, 0,
                                                2.0f);
            if (s.scroll_to_selection) ImGui::SetScrollHereY(0.5f);
        }
        ImGui::PopID();
    }
    ImGui::EndChildFlags(ImGuiChildFlags_Borders);
    // The scroll request lasts one frame; left set, it would pull the list back to the selection
    // on every draw.
    s.scroll_to_selection = false;
    // The third share leaves room for the Close button, which cyc_states_draw adds to this row.
    float bw = (ImGui::GetContentRegionAvail().x - 16.0f) / 3.0f;
    if (bw > 190.0f) bw = 190.0f;
    if (ImGui::Button("Save slot", ImVec2(bw, 36.0f))) cyc_states_save_slot();
    ImGui::SameLine();
    if (ImGui::Button("Load slot", ImVec2(bw, 36.0f))) cyc_states_load_slot();
}

static void draw_rewind() {
    CycStatesPanel& s = cyc_states;
    ImGui::TextUnformatted("Left / Right: choose a moment   Enter / A: resume   Escape / B: cancel");
    ImGui::Separator();
    int count = (int)s.rewind_history.size();
    if (count == 0) {
        ImGui::TextUnformatted(s.rewind_enabled ? "Play a little longer to build rewind history."
                                                : "Rewind is disabled. Enable it in the launcher's settings.");
        return;
    }
    // The history may have shrunk since the last frame, so the index is clamped before it is used.
    if (s.rewind_selection >= count) s.rewind_selection = count - 1;
    if (s.rewind_selection < 0) s.rewind_selection = 0;
    CycRewindEntry& chosen = s.rewind_history[(size_t)s.rewind_selection];
    ImGui::Text("%.1f seconds ago", entry_age(chosen));
    ImGui::SliderInt("History", &s.rewind_selection, 0, count - 1, "");
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float v = std::fmax(100.0f, (avail.y - 200.0f) * 192.0f / 108.0f);
    if (v > avail.x) v = avail.x;
    // Looks the entry up again because the slider may just have moved the selection away from
    // chosen.
    draw_picture(&s.rewind_history[(size_t)s.rewind_selection].thumb, v, v * 108.0f / 192.0f);
    // Shows up to two neighbours on each side: selection 5 of 10 gives entries 3 to 7, selection 0
    // gives only 0 to 2.
    int first = s.rewind_selection - 2 < 0 ? 0 : s.rewind_selection - 2;
    int last = s.rewind_selection + 3 < count ? s.rewind_selection + 3 : count;
    float sw = (ImGui::GetContentRegionAvail().x - 40.0f) / 5.0f;
    if (sw > 160.0f) sw = 160.0f;
    int pick = -1;
    for (int i = first; i < last; i++) {
        if (i != first) ImGui::SameLine();
        ImGui::PushID(i);
        ImGui::BeginGroup();
        CycRewindEntry& e = s.rewind_history[(size_t)i];
        if (draw_picture(&e.thumb, sw, sw * 108.0f / 192.0f)) pick = i;
        ImGui::Text("%s%.1fs", i == s.rewind_selection ? "> " : "", entry_age(e));
        ImGui::EndGroup();
        ImGui::PopID();
    }
    // Applied after the loop so the marker stays on one entry throughout the strip.
    if (pick >= 0) s.rewind_selection = pick;
    if (ImGui::Button("Resume here", ImVec2(190.0f, 36.0f))) cyc_rewind_resume();
}

void cyc_states_draw() {
    CycStatesPanel& s = cyc_states;
    if (s.mode == 0 || !ImGui::GetCurrentContext()) return;
    if (s.font) ImGui::PushFont(s.font);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImVec2 centre(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f);
    float width = vp->WorkSize.x * 0.96f;
    if (width > 1200.0f) width = 1200.0f;
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(width, vp->WorkSize.y * 0.94f), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.055f, 0.07f, 0.10f, 1.0f));
    bool open = true;
    int mode = s.mode;
    // ImGui takes the window's identity from the part after ###, so both titles name the same
    // window.
    const char* title = mode == 2 ? "Rewind###cyc_states" : "Save states###cyc_states";
    if (ImGui::Begin(title, &open, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        if (mode == 2) draw_rewind();
        else draw_browser();
        ImGui::SameLine();
        if (ImGui::Button("Close", ImVec2(110.0f, 36.0f))) cyc_states_close();
        ImGui::TextUnformatted(s.status);
    }
    // End is required even when Begin returns false.
    ImGui::End();
    ImGui::PopStyleColor();
    if (!open) s.mode = 0;
    // Tests the same pointer as the push, so the font must not change between them or the font
    // stack loses its balance.
    if (s.font) ImGui::PopFont();
}
