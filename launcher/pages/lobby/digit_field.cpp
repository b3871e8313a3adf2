// The port boxes of the online dialogs: a field that takes digits only and
// the check that its text names a UDP port.
#include "launcher/pages/lobby/room_entry.h"
#include "ui/imgui_compat.h"

namespace {

int digits_only(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    return c >= '0' && c <= '9' ? 0 : 1;
}

}  // namespace

bool qui_port_text_valid(const char* text) {
    if (!text || !*text) return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (value <= 65535) value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= 65535;
}

bool qui_digits_input(const char* id, char* text, size_t size) {
    return ImGui::InputText(id, text, size, ImGuiInputTextFlags_CallbackCharFilter, digits_only);
}
