// The page loop's wait between frames (see the header).
#include "launcher/shell/idle_wait.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/shell/automation.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL_events.h>
#include <cstring>

namespace {

// Pages that pump the network, or count queue time, wake often.
bool page_is_offline(int page) {
    // A page not listed here, such as a newly added one, gets the shorter network wait until it is
    // added.
    switch (page) {
    case QUI_PAGE_HOME:
    case QUI_PAGE_SETTINGS:
    case QUI_PAGE_CONTROLLER:
    case QUI_PAGE_MODS:
    case QUI_PAGE_ASSIST_TOOLS:
    case QUI_PAGE_CREDITS: return true;
    default: return false;
    }
}

}  // namespace

int qui_frame_wait_ms(QuiIdleState* s, const QuiModel* m, bool input) {
    // Input refills the countdown and each call without input takes one off, so this should be
    // called once per frame.
    if (input) s->busy_frames = kQuiBusyFrames;
    else if (s->busy_frames > 0) s->busy_frames--;
    // A null model is never quiet, so m->page below is reached only with a model. Scripts,
    // captures, held buttons and open popups need steady frames even without new input.
    const bool quiet = s->busy_frames == 0 && m && !qui_script_active() && !qui_capture_running(m) &&
                       !ImGui::IsAnyItemActive() && !ImGui::IsAnyMouseDown() &&
                       !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    if (!quiet) return kQuiBusyWaitMs;
    return page_is_offline(m->page) ? kQuiIdleWaitMs : kQuiNetWaitMs;
}

namespace {

// 64-bit multiply-xor over a buffer, eight bytes at a time.
uint64_t mix(uint64_t h, const void* data, size_t length) {
    const unsigned char* p = (const unsigned char*)data;
    for (; length >= 8; p += 8, length -= 8) {
        uint64_t w;
        // Copying the word avoids an unaligned read. The multiplication is meant to wrap at 64
        // bits.
        memcpy(&w, p, 8);
        h = (h ^ w) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes are padded with zeros. Mixing in their count keeps "abc" apart from
    // "abc" followed by a zero byte.
    uint64_t tail = 0;
    memcpy(&tail, p, length);
    return ((h ^ tail ^ length) * 0x100000001B3ull) ^ (h >> 31);
}

}  // namespace

uint64_t qui_frame_digest(const ImDrawData* frame) {
    uint64_t h = 0xCBF29CE484222325ull;
    if (!frame || !frame->Valid) return h;
    const float view[6] = {frame->DisplayPos.x,  frame->DisplayPos.y,        frame->DisplaySize.x,
                           frame->DisplaySize.y, frame->FramebufferScale.x, frame->FramebufferScale.y};
    h = mix(h, view, sizeof view);
    for (int l = 0; l < frame->CmdListsCount; l++) {
        const ImDrawList* list = frame->CmdLists[l];
        h = mix(h, list->VtxBuffer.Data, (size_t)list->VtxBuffer.Size * sizeof(ImDrawVert));
        h = mix(h, list->IdxBuffer.Data, (size_t)list->IdxBuffer.Size * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            // Values are widened into one array, so no padding bytes are hashed. Textures count by
            // id only; new pixels under the same id do not change the digest.
            const uint64_t fields[4] = {(uint64_t)(uintptr_t)c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount};
            h = mix(h, &c.ClipRect, sizeof c.ClipRect);
            h = mix(h, fields, sizeof fields);
        }
    }
    // A frame never has digest 0, so a stored value of 0 differs from every frame.
    return h ? h : 1;
}

void qui_frame_window_changed(QuiIdleState* s) { s->window_frames = kQuiWindowFrames; }

bool qui_event_changes_window(const SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT) return false;
    // After these events the window may need drawing again although the frame is identical.
    // Others, such as being hidden or minimised, do not count.
    switch (e->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return true;
    default: return false;
    }
}

bool qui_frame_shows_change(QuiIdleState* s, const ImDrawData* frame, bool input) {
    // The digest is taken even when input alone decides, so the next quiet frame is compared with
    // this one and not with an older one.
    const uint64_t digest = qui_frame_digest(frame);
    const bool changed = digest != s->shown;
    const bool window = s->window_frames > 0;
    // The window countdown drops on each call, also when the frame changed anyway.
    if (window) s->window_frames--;
    if (input || changed || window) s->shown = digest;
    return input || changed || window;
}
