// Dear ImGui names the window host and the launcher use that the packaged
// library (1.86) spells differently: the SDL_Renderer backend, texture ids,
// bordered and content-sized child regions, item tooltips and the key
// queries; and a delayed hover, text links and the selectable overlap flag.
// A leaf: it includes only Dear ImGui and its backends.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <cstdarg>
#include <cstdint>
#include <cstring>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

#if IMGUI_VERSION_NUM < 18910
// The platform backend learns the renderer from the render backend here.
inline bool ImGui_ImplSDL2_InitForSDLRenderer(SDL_Window* window, SDL_Renderer*) {
    return ImGui_ImplSDL2_InitForSDLRenderer(window);
}
#endif
inline bool ImGui_ImplSDLRenderer2_Init(SDL_Renderer* renderer) { return ImGui_ImplSDLRenderer_Init(renderer); }
inline void ImGui_ImplSDLRenderer2_Shutdown() { ImGui_ImplSDLRenderer_Shutdown(); }
inline void ImGui_ImplSDLRenderer2_NewFrame() { ImGui_ImplSDLRenderer_NewFrame(); }
inline void ImGui_ImplSDLRenderer2_RenderDrawData(ImDrawData* data, SDL_Renderer*) {
    ImGui_ImplSDLRenderer_RenderDrawData(data);
}

#if IMGUI_VERSION_NUM < 19000
typedef int ImGuiChildFlags;
enum {
    ImGuiChildFlags_None = 0,
    ImGuiChildFlags_Borders = 1 << 0,
    ImGuiChildFlags_AutoResizeY = 1 << 1,
};
#endif

// Selectables that later items may overlap, under both spellings.
#if IMGUI_VERSION_NUM < 18970
constexpr int ImGuiSelectableFlags_AllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;
#elif !defined(IMGUI_DISABLE_OBSOLETE_FUNCTIONS) && IMGUI_VERSION_NUM >= 19000
constexpr int ImGuiSelectableFlags_AllowItemOverlap = ImGuiSelectableFlags_AllowOverlap;
#endif

// Text links: their colour (set with the style) and the function a click on
// TextLinkOpenURL hands the address to (null: the click opens nothing).
struct CycTextLinkConfig {
    ImVec4 color = ImVec4(0.26f, 0.59f, 0.98f, 1.0f);
    int (*open)(const char* url) = nullptr;
};
inline CycTextLinkConfig& cyc_text_link_config() {
    static CycTextLinkConfig config;
    return config;
}

namespace ImGui {
// Hover delay of tooltips, in seconds of UI time.
constexpr float kCycHoverDelay = 0.40f;
// True once the last item has been hovered without a break for `seconds`
// of UI time, disabled items included. The hover's start lives in the
// window's storage under the item's id (its rectangle's hash for items
// without one).
inline bool IsItemHoveredDelayed(float seconds = kCycHoverDelay) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    // In a modal's first frame the items under it still count as hovered; a
    // tooltip appearing then asserts in the packaged library's ordering of
    // windows behind the modal. Tooltips under an open modal never show.
    if (ImGuiWindow* modal = ImGui::GetTopMostPopupModal())
        if (!ImGui::IsWindowWithinBeginStackOf(ImGui::GetCurrentWindow(), modal)) return false;
    ImGuiID id = ImGui::GetItemID();
    if (id == 0) {
        ImVec2 rect[2] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        id = ImHashData(rect, sizeof rect, 0x686f7672u);
    }
    ImGuiStorage* store = ImGui::GetStateStorage();
    const ImGuiID start_key = ImHashData(&id, sizeof id, 0x73746172u);
    const ImGuiID frame_key = ImHashData(&id, sizeof id, 0x6672616du);
    const int frame = ImGui::GetFrameCount();
    const int last = store->GetInt(frame_key, -2);
    const float now = (float)ImGui::GetTime();
    if (last != frame && last != frame - 1) store->SetFloat(start_key, now);
    store->SetInt(frame_key, frame);
    return now - store->GetFloat(start_key, now) >= seconds;
}
// A text link under str_id showing the text whole ("##" in it included):
// link colour, underlined with a hand cursor while hovered; true when clicked.
inline bool TextLinkEx(const char* str_id, const char* text, const char* text_end = nullptr) {
    const char* end = text_end ? text_end : text + strlen(text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 size = ImGui::CalcTextSize(text, end);
    if (size.x < 1) size.x = 1;
    if (size.y < 1) size.y = ImGui::GetFontSize();
    const bool clicked = ImGui::InvisibleButton(str_id, size);
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 color = ImGui::GetColorU32(cyc_text_link_config().color);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(pos, color, text, end);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float y = pos.y + size.y - 1;
        draw->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), color, 1.0f);
    }
    return clicked;
}
// A text link: the label up to "##" is shown, the whole label is the id.
inline bool TextLink(const char* label) {
    const char* end = label;
    while (*end && !(end[0] == '#' && end[1] == '#')) end++;
    return TextLinkEx(label, label, end);
}
// A text link that opens the URL (the label when none is given) through the
// configured opener; true when clicked.
inline bool TextLinkOpenURL(const char* label, const char* url = nullptr) {
    if (!ImGui::TextLink(label)) return false;
    if (cyc_text_link_config().open) cyc_text_link_config().open(url ? url : label);
    return true;
}
#if IMGUI_VERSION_NUM < 19000
// Child region with child flags. A content-sized child has no own window in
// 1.86: the caller's EndChildFlags closes the group it becomes.
inline bool BeginChildFlags(const char* id, const ImVec2& size, ImGuiChildFlags child, ImGuiWindowFlags flags = 0) {
    if (child & ImGuiChildFlags_AutoResizeY) {
        ImGui::PushID(id);
        ImGui::BeginGroup();
        return true;
    }
    return ImGui::BeginChild(id, size, (child & ImGuiChildFlags_Borders) != 0, flags);
}
inline void EndChildFlags(ImGuiChildFlags child) {
    if (child & ImGuiChildFlags_AutoResizeY) {
        ImGui::EndGroup();
        ImGui::PopID();
        return;
    }
    ImGui::EndChild();
}
#endif
#if IMGUI_VERSION_NUM < 18970
inline void SetItemTooltip(const char* fmt, ...) {
    if (!ImGui::IsItemHovered()) return;
    va_list args;
    va_start(args, fmt);
    ImGui::SetTooltipV(fmt, args);
    va_end(args);
}
#endif
#if IMGUI_VERSION_NUM < 18700
// Key pressed by its ImGuiKey name.
inline bool IsNamedKeyPressed(ImGuiKey key, bool repeat = true) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat);
}
#else
inline bool IsNamedKeyPressed(ImGuiKey key, bool repeat = true) { return ImGui::IsKeyPressed(key, repeat); }
#endif
// Bordered child that grows to its content: sized from the content height
// measured the frame before (one frame late), without a scroll bar.
inline bool BeginChildGrow(const char* id, float width = 0) {
    float h = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 0.0f);
    return ImGui::BeginChild(id, ImVec2(width, h > 0 ? h : 1.0f), true,
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}
inline void EndChildGrow(const char* id) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float h = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::EndChild();
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), h);
}
}  // namespace ImGui

inline ImTextureID cyc_imgui_texture(SDL_Texture* texture) { return (ImTextureID)(intptr_t)texture; }
