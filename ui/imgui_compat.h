// Dear ImGui names the window host and the launcher use that the packaged
// library (1.86) spells differently: the SDL_Renderer backend, texture ids,
// bordered and content-sized child regions, item tooltips and the key
// queries. A leaf: it includes only Dear ImGui and its backends.
#pragma once
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <cstdarg>
#include <cstdint>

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

namespace ImGui {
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
