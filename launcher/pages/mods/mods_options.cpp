// Mod option widgets: boolean, choice, integer and text fields over an
// option row, for a feature's options and a package's options.
#include "launcher/pages/mods/mods_options.h"
#include "launcher/model.h"
#include "launcher/pages/mods/mods_draw.h"
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "mods/page.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// Draws one option as a checkbox, choice list, number field or text field and returns true, with
// the new text in the caller's buffer, when the player has changed it. qui_mod_option_edit picks
// the field by the option's type; qui_mod_option_widget wraps it for a feature's option and hands
// the result to the provider. Numbers and texts keep their unfinished input here between frames,
// in a table by widget id and in one shared buffer, and report it only when it is committed.
constexpr float kFieldX = 260.0f;
constexpr float kFieldWidth = 230.0f;

// The label as plain text, then the field's place on the same line.
void field_start(const ModOptionRow* option) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(option->label);
    ImGui::SameLine(kFieldX);
    ImGui::SetNextItemWidth(kFieldWidth);
}

// A widget's id, found without marking it alive (which would hide the
// field's activity from the group around an input with step buttons).
ImGuiID field_id(const char* str_id) { return ImHashStr(str_id, 0, ImGui::GetCurrentWindow()->IDStack.back()); }

// Integer fields' edit values and the value texts last seen, by widget id.
struct IntEdit {
    int64_t value = 0;
    // The option text that value was last loaded from or committed as; a different text means the
    // value was changed elsewhere.
    std::string seen;
};
std::unordered_map<ImGuiID, IntEdit>& int_edits() {
    static std::unordered_map<ImGuiID, IntEdit> table;
    return table;
}

// The text fields' one buffer and the field being edited (0: none).
char g_text[128];
ImGuiID g_text_editing = 0;

bool choice_combo(const ModOptionRow* option, const QuiChoiceRead& read, char* value, size_t capacity) {
    ModChoiceRow choice;
    // The raw value is the fallback preview, for when no readable choice matches it.
    std::string preview = value;
    for (int j = 0; j < option->choice_count; j++) {
        memset(&choice, 0, sizeof choice);
        if (read(j, &choice) && strcmp(choice.value, value) == 0) {
            preview = choice.label[0] ? choice.label : choice.value;
            break;
        }
    }
    field_start(option);
    bool changed = false;
    if (qui_combo_begin("##choice", preview.c_str())) {
        for (int j = 0; j < option->choice_count; j++) {
            memset(&choice, 0, sizeof choice);
            if (!read(j, &choice)) continue;
            const bool selected = strcmp(choice.value, value) == 0;
            ImGui::PushID(j);
            if (qui_mods_selectable("##entry", choice.label, selected, 0)) {
                // The choice's value is stored, not its label, since the value is what the next
                // frame compares against.
                snprintf(value, capacity, "%s", choice.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

bool qui_mod_option_int(const ModOptionRow* option, char* out, size_t capacity) {
    field_start(option);
    const ImGuiID id = field_id("##integer");
    IntEdit& edit = int_edits()[id];
    // Reloads only when the option's text has changed, so the number being typed is not
    // overwritten in every frame.
    if (edit.seen != option->value) {
        edit.value = qui_mod_int_value(option->value, option->min, option->max);
        edit.seen = option->value;
    }
    const int64_t step = option->step < 1 ? 1 : option->step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &edit.value, &step, &step, "%lld");
    qui_probe("##integer");
    // Typing counts when the field is left. A change that arrives while the item is not active
    // counts at once.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit) return false;
    edit.value = qui_mod_int_snap(edit.value, option->min, option->max, option->step);
    snprintf(out, capacity, "%lld", (long long)edit.value);
    // Keeps the commit from looking like an outside change. If 5 becomes 8 and the provider
    // accepts, "8" equals seen; if it refuses, the option still says "5" and the field goes back
    // to 5.
    edit.seen = out;
    return true;
}

bool qui_mod_option_text(const ModOptionRow* option, char* out, size_t capacity) {
    field_start(option);
    const ImGuiID id = field_id("##text");
    // The shared buffer follows the option's value until this field is being edited; from then on
    // it holds the player's typing.
    if (g_text_editing != id) snprintf(g_text, sizeof g_text, "%s", option->value);
    ImGui::InputText("##text", g_text, sizeof g_text);
    qui_probe("##text");
    if (ImGui::IsItemActivated()) g_text_editing = id;
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        snprintf(out, capacity, "%s", g_text);
        committed = true;
    }
    // Gives up the buffer only if this field still owns it, since another field may have claimed
    // it earlier in the same frame.
    if (ImGui::IsItemDeactivated() && g_text_editing == id) g_text_editing = 0;
    return committed;
}

// Types 0, 1 and 3 are checkbox, choice and text; every other type is handled as an integer.
bool qui_mod_option_edit(const ModOptionRow* option, const QuiChoiceRead& read, char* value, size_t capacity) {
    switch (option->type) {
    case 0: {
        // Anything other than exactly "true" is shown as off.
        bool on = strcmp(value, "true") == 0;
        const bool toggled = ImGui::Checkbox("##boolean", &on);
        qui_probe("##boolean");
        ImGui::SameLine();
        ImGui::TextUnformatted(option->label);
        if (toggled) snprintf(value, capacity, "%s", on ? "true" : "false");
        return toggled;
    }
    case 1: return choice_combo(option, read, value, capacity);
    case 3: return qui_mod_option_text(option, value, capacity);
    default: return qui_mod_option_int(option, value, capacity);
    }
}

void qui_mod_option_widget(QuiModel* m, const ModFeatureRow* feature, const ModOptionRow* option) {
    if (!m || !feature || !option) return;
    const ModPageOps* ops = qui_mods_ops(m);
    // The fields use fixed names such as "##integer", so the option's id is what makes their
    // widget ids, and with them the stored edits, distinct.
    ImGui::PushID(option->id);
    char value[128];
    snprintf(value, sizeof value, "%s", option->value);
    const bool locked = option->disabled != 0;
    if (locked) ImGui::BeginDisabled();
    // Captures by reference, which holds because the reader is used only during this call. Without
    // a provider or its callback each read fails, and the list shows just the raw value.
    QuiChoiceRead read = [&](int j, ModChoiceRow* row) {
        return ops && ops->option_choice &&
               ops->option_choice(ops->context, feature->package_id, feature->feature_id, option->id, j, row) != 0;
    };
    const bool changed = qui_mod_option_edit(option, read, value, sizeof value);
    if (!locked) qui_mods_tooltip(option->description, 420.0f);
    if (locked) ImGui::EndDisabled();
    if (changed && !locked) {
        if (!ops || !ops->set_option ||
            !ops->set_option(ops->context, feature->package_id, feature->feature_id, option->id, value))
            qui_mods_fail_status(m);
    }
    ImGui::PopID();
}
