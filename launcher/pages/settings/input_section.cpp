// The INPUT section of the settings page: the multitap, multitap-analog
// and virtual-stylus checkboxes the host offers.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"

namespace {

// Draws one checkbox for each table entry whose availability test passes. An entry bundles its
// texts with functions that test, read and flip the setting, so the drawing loop has no case for a
// particular option. The state is read from the model every frame and nothing is kept here between
// frames. A new option needs only a new entry with all three functions set, because the loop calls
// them without a null check; only the hover text may be null.
struct InputOption {
    const char* label;
    bool (*available)(const QuiModel*);
    bool (*on)(const QuiModel*);
    void (*toggle)(QuiModel*);
    const char* hover;  // null: none
};

// The order here is the order on screen.
const InputOption kOptions[] = {
    {"Multitap", qui_multitap_available, qui_multitap_on, qui_multitap_toggle,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {"Multitap analog (hack)", qui_multitap_analog_available, qui_multitap_analog_on, qui_multitap_analog_toggle,
     "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
     "to game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {"Virtual Stylus", qui_stylus_available, qui_stylus_on, qui_stylus_toggle, nullptr},
};

// A position in pixels inside the tooltip, where long texts break to the next line.
constexpr float kHoverWrap = 320;

}  // namespace

void qui_input_page(QuiModel* m, const QuiTheme* theme) {
    qui_section_header("INPUT");
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    bool first = true;
    for (const InputOption& o : kOptions) {
        if (!o.available(m)) continue;
        // The gap goes before each shown row but the first. It follows what was drawn, not the
        // table index, so a hidden Multitap leaves no blank space at the top.
        if (!first) ImGui::Dummy(ImVec2(0, t->metrics[QUI_MET_GAP_Y]));
        first = false;
        // A local copy for the checkbox to edit; the setting changes only through the toggle.
        bool value = o.on(m);
        // The toggle flips the stored value: call it only for a real change.
        if (ImGui::Checkbox(qui_text(o.label), &value) && value != o.on(m)) o.toggle(m);
        qui_probe(o.label);
        if (o.hover && ImGui::IsItemHoveredDelayed()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(kHoverWrap);
            ImGui::TextUnformatted(qui_text(o.hover));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
}
