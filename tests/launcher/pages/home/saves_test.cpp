// The saves block (password and battery-save rows) and the memory card
// slots, over the SNES and PlayStation descriptors with real files in a
// temporary folder; file requests go through the built-in browser.
#include "body_frames.h"
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/home/saves.h"
#include "launcher/pages/widgets.h"
#include "launcher/sections.h"
#include "launcher/shell/theme.h"
#include "support/launcher_descs.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <string>
#include <sys/stat.h>

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A host of the given console with the file paths set on its model.
struct Host {
    TempFolder dir{"saves"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    explicit Host(const char* console) {
        desc = platform_desc(console, dir.path());
        m = model_for(desc->desc);
    }
};

// The colours of a set that are not fully transparent (the antialiased
// fringe of a shape fades to alpha 0).
std::set<ImU32> opaque(const std::set<ImU32>& colours) {
    std::set<ImU32> out;
    for (ImU32 c : colours)
        if (c >> IM_COL32_A_SHIFT & 0xFF) out.insert(c);
    return out;
}

// The word that ends with "…", with it.
std::string cut_name(const std::string& text) {
    const size_t dots = text.find(kEllipsis);
    if (dots == std::string::npos) return "";
    const size_t space = text.find_last_of(" \n", dots);
    const size_t start = space == std::string::npos ? 0 : space + 1;
    return text.substr(start, dots - start) + kEllipsis;
}

}  // namespace

TEST(SavesSection, BatterySaveRow) {
    Host h("snes");
    BuiltinBrowserOnly browser;
    const std::string name = "a_battery_save_with_a_rather_long_file_name_for_the_row.srm";
    const std::string save = h.dir.file(name);
    h.m->desc.battery_save_path = save.c_str();
    const QuiTheme* theme = nullptr;
    float column = 0;  // width of the column the block is drawn in; 0 the window
    Body b([&] {
        if (column <= 0) return qui_saves_section(h.m.get(), theme);
        ImGui::BeginChild("column", ImVec2(column, 300));
        qui_saves_section(h.m.get(), theme);
        ImGui::EndChild();
    });
    theme = b.f.theme();

    // No file yet: said so, and nothing to clear (a disabled button's
    // text is faded).
    const ImU32 text = packed(theme->colors[QUI_COL_TEXT]);
    b.frame();
    EXPECT_TRUE(b.shows("no save yet")) << b.text;
    EXPECT_FALSE(b.shows("Password"));  // the host keeps no password
    EXPECT_FALSE(b.colours("battery_clear").count(text));
    EXPECT_TRUE(b.colours("battery_import").count(text));

    // Import through the built-in browser copies the chosen file in.
    const std::string source = h.dir.file("picked.sav");
    put_file(source, std::string(8192, '\x5A'));
    ASSERT_TRUE(b.f.click_probe("battery_import", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(0, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)"));
    ASSERT_TRUE(BuiltinBrowserOnly::choose(source));
    EXPECT_EQ(slurp(save), slurp(source));
    b.frame();
    EXPECT_TRUE(b.shows(name)) << b.text;
    EXPECT_TRUE(b.colours("battery_clear").count(text));

    // A narrow column cuts the name at its end, clear of the buttons; a
    // wider one keeps more of it; with no room at all it is whole.
    const float gap = theme->metrics[QUI_MET_GAP_X];
    std::string heads[2];
    const float widths[2] = {420, 600};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(widths[i]);
        column = widths[i];
        b.frame();
        heads[i] = cut_name(b.text);
        ASSERT_FALSE(heads[i].empty()) << b.text;
        EXPECT_EQ(name.compare(0, heads[i].size() - (sizeof kEllipsis - 1), heads[i], 0,
                               heads[i].size() - (sizeof kEllipsis - 1)),
                  0)
            << heads[i];
        const QuiProbeRect* shown = b.f.probe("battery_name");
        const QuiProbeRect* import = b.f.probe("battery_import");
        ASSERT_TRUE(shown && import);
        EXPECT_LE(shown->x1, import->x0 - gap + 0.5f);
    }
    EXPECT_GT(heads[1].size(), heads[0].size());
    column = 76 + 150;  // 150 left for the name, the buttons and their gaps: no room
    b.frame();
    EXPECT_TRUE(b.shows(name)) << b.text;
    EXPECT_FALSE(b.shows(kEllipsis));

    // Clear keeps a backup and removes the save.
    column = 0;
    b.frame();
    ASSERT_TRUE(b.f.click_probe("battery_clear", b.draw));
    EXPECT_FALSE(exists(save));
    EXPECT_EQ(slurp(save + ".bak"), slurp(source));
    b.frame();
    EXPECT_TRUE(b.shows("no save yet")) << b.text;
}

TEST(SavesSection, PasswordRow) {
    Host h("snes");
    const std::string text = h.dir.file("password.txt");
    const std::string record = h.dir.file("password.sav");
    const QuiTheme* theme = nullptr;
    Body b([&] { qui_saves_section(h.m.get(), theme); });
    theme = b.f.theme();

    // A plain-text password longer than the editor: 127 characters reach
    // it, and Save stores what it holds.
    h.m->desc.password_text_path = text.c_str();
    put_file(text, std::string(200, '7') + "\n");
    qui_password_load(h.m.get());
    b.frame();
    EXPECT_TRUE(b.shows("Password")) << b.text;  // the host names no label
    EXPECT_EQ(b.f.probe("battery_import"), nullptr);  // no battery row
    ASSERT_TRUE(b.f.click_probe("password_edit", b.draw));
    b.frame();
    ASSERT_NE(b.f.probe("##pwedit"), nullptr);
    ASSERT_TRUE(b.f.click_probe("password_save", b.draw));
    EXPECT_EQ(slurp(text), std::string(127, '7') + "\n");
    EXPECT_EQ(std::string(h.m->password), std::string(127, '7'));

    // The record-format save: typed digits are stored and read back; the
    // first label the host gives names the row.
    h.m->desc.password_text_path = nullptr;
    h.m->desc.password_save_path = record.c_str();
    h.m->desc.password_label1 = "";
    h.m->desc.password_label2 = "Stage code";
    qui_password_load(h.m.get());
    b.frame();
    EXPECT_TRUE(b.shows("Stage code")) << b.text;
    EXPECT_TRUE(b.shows("(Not set)")) << b.text;
    ASSERT_TRUE(b.f.click_probe("password_edit", b.draw));
    b.frame();
    const QuiProbeRect* field = b.f.probe("##pwedit");
    const QuiProbeRect* save = b.f.probe("password_save");
    const QuiProbeRect* cancel = b.f.probe("password_cancel");
    ASSERT_TRUE(field && save && cancel);
    EXPECT_FLOAT_EQ(save->x1 - save->x0, 84);
    EXPECT_FLOAT_EQ(cancel->y1 - cancel->y0, 30);
    EXPECT_LT(field->x1, save->x0);
    EXPECT_LT(save->x1, cancel->x0);
    ASSERT_TRUE(b.f.click_probe("##pwedit", b.draw));
    b.f.text("1234-5678-1234");
    b.frame();
    ASSERT_TRUE(b.f.click_probe("password_save", b.draw));
    EXPECT_STREQ(h.m->password, "1234-5678-1234");
    qui_password_load(h.m.get());
    EXPECT_STREQ(h.m->password, "1234-5678-1234");
    b.frame();
    EXPECT_TRUE(b.shows("1234-5678-1234")) << b.text;
    EXPECT_EQ(b.f.probe("##pwedit"), nullptr);

    // Cancel leaves the stored password alone.
    ASSERT_TRUE(b.f.click_probe("password_edit", b.draw));
    b.frame();
    ASSERT_TRUE(b.f.click_probe("##pwedit", b.draw));
    b.f.text("8");
    b.frame();
    ASSERT_TRUE(b.f.click_probe("password_cancel", b.draw));
    EXPECT_STREQ(h.m->password, "1234-5678-1234");
    b.frame();
    EXPECT_EQ(b.f.probe("##pwedit"), nullptr);
    EXPECT_TRUE(b.shows("1234-5678-1234")) << b.text;

    // With a battery save as well, its row follows.
    const std::string battery = h.dir.file("game.srm");
    h.m->desc.battery_save_path = battery.c_str();
    b.frame();
    EXPECT_TRUE(b.shows("no save yet")) << b.text;
    const QuiProbeRect* edit = b.f.probe("password_edit");
    const QuiProbeRect* import = b.f.probe("battery_import");
    ASSERT_TRUE(edit && import);
    EXPECT_GT(import->y0, edit->y1);
    EXPECT_FLOAT_EQ(edit->x1, import->x1 + 84 + theme->metrics[QUI_MET_GAP_Y]);
}

TEST(MemoryCards, LayoutRules) {
    struct Case {
        bool tall;
        float width, height, expect;
    } heights[] = {
        {false, 284, 900, 108},                     // grown cards: fixed
        {true, 284, 520, 284 / 2 * 1.1081082f},     // the width decides
        {true, 284, 230, 120},                      // the height decides
        {true, 100, 900, 92},  {true, 284, 150, 92},  // never below 92
        {true, 900, 900, 200},                      // nor above 200
    };
    for (const Case& c : heights)
        EXPECT_FLOAT_EQ(qui_memcard_picture_height(c.tall, c.width, c.height), c.expect)
            << c.tall << " " << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(qui_memcard_block_side(400), 18);
    EXPECT_FLOAT_EQ(qui_memcard_block_side(56 + 15 * 10), 10);
    EXPECT_EQ(qui_memcard_used_blocks(0x7FFF), 15);
    EXPECT_EQ(qui_memcard_used_blocks(0xFFFF), 15);  // the 16th bit is no block
    EXPECT_EQ(qui_memcard_used_blocks(0x25), 3);
}

TEST(MemoryCards, SlotShowsItsBlocksAndEnable) {
    Host h("psx");
    const QuiTheme* theme = nullptr;
    Body b([&] {
        ImGui::BeginChild("card", ImVec2(300, 0));
        qui_memcard_section(h.m.get(), theme, 1);
        ImGui::EndChild();
    });
    theme = b.f.theme();
    const ImU32 accent = packed(theme->colors[QUI_COL_ACCENT]);
    const ImU32 well = packed(theme->colors[QUI_COL_FRAME]);
    const ImU32 border = packed(theme->colors[QUI_COL_BORDER]);

    h.m->memcard_known[1] = true;
    h.m->memcard_mask[1] = 0x7FFF;
    h.m->block.memcard_slot[1] = 1;
    b.frame();
    EXPECT_TRUE(b.shows("15 / 15")) << b.text;
    EXPECT_TRUE(b.shows("Memory Card 2")) << b.text;
    EXPECT_EQ(opaque(b.colours("mc1 strip")), (std::set<ImU32>{accent, border}));
    EXPECT_TRUE(b.colours("mc1 name").count(accent));
    const QuiProbeRect* picture = b.f.probe("mc1 picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_FLOAT_EQ(picture->y1 - picture->y0, 108);
    EXPECT_NEAR(picture->x1 - picture->x0, 108 * 0.902439f, 0.01f);  // no picture loaded: an empty box

    // Three used blocks; the free ones in the well colour.
    h.m->memcard_mask[1] = 0x25;
    b.frame();
    EXPECT_TRUE(b.shows("3 / 15")) << b.text;
    EXPECT_EQ(opaque(b.colours("mc1 strip")), (std::set<ImU32>{accent, well, border}));

    // Disabled: the strip at 40 % alpha, the name muted.
    ASSERT_TRUE(b.f.click_probe("mc1 enabled", b.draw));
    EXPECT_EQ(h.m->block.memcard_slot[1], 0);
    b.frame();
    EXPECT_EQ(opaque(b.colours("mc1 strip")), (std::set<ImU32>{qui_color_alpha(accent, 0.4f), qui_color_alpha(well, 0.4f),
                                                       qui_color_alpha(border, 0.4f)}));
    EXPECT_FALSE(b.colours("mc1 name").count(accent));
    EXPECT_TRUE(b.colours("mc1 name").count(packed(theme->colors[QUI_COL_MUTED])));
}

TEST(MemoryCards, NewCreatesABlankCardAndBrowseSelectsOne) {
    Host h("psx");
    BuiltinBrowserOnly browser;
    const QuiTheme* theme = nullptr;
    Body b([&] {
        ImGui::BeginChild("card", ImVec2(300, 0));
        qui_memcard_section(h.m.get(), theme, 0);
        ImGui::EndChild();
    });
    theme = b.f.theme();
    h.m->block.memcard_slot[0] = 1;
    b.frame();

    ASSERT_TRUE(b.f.click_probe("mc0 New", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(1, "Create new memory card", {"*.mcd"}, "PS1 memory card (.mcd)"));
    const std::string card = h.dir.file("fresh.mcd");
    ASSERT_TRUE(BuiltinBrowserOnly::choose(card));
    EXPECT_EQ(std::string(h.m->block.memcard_path[0]), card);
    const std::string bytes = slurp(card);
    ASSERT_EQ(bytes.size(), 128u * 1024);
    EXPECT_EQ(bytes.substr(0, 2), "MC");
    b.frame();
    EXPECT_TRUE(b.shows("fresh.mcd")) << b.text;
    EXPECT_TRUE(b.shows("0 / 15")) << b.text;

    // Browse selects an existing card.
    const std::string other = h.dir.file("other.mcr");
    put_file(other, bytes);
    ASSERT_TRUE(b.f.click_probe("mc0 Browse", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(0, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                                           "PS1 memory card (.mcd .mcr .mc)"));
    ASSERT_TRUE(BuiltinBrowserOnly::choose(other));
    EXPECT_EQ(std::string(h.m->block.memcard_path[0]), other);

    // The two buttons share the width, 32 high.
    b.frame();
    const QuiProbeRect* browse = b.f.probe("mc0 Browse");
    const QuiProbeRect* fresh = b.f.probe("mc0 New");
    ASSERT_TRUE(browse && fresh);
    EXPECT_FLOAT_EQ(browse->y1 - browse->y0, 32);
    EXPECT_FLOAT_EQ(browse->x1 - browse->x0, fresh->x1 - fresh->x0);
    EXPECT_FLOAT_EQ(fresh->x1, browse->x0 + 300);
}

// The registry's save section of a memory-card profile in a column of the
// given height, tall cards asked for or not.
TEST(MemoryCards, TallCardsTakeTheFreeHeight) {
    Host h("psx");
    const QuiSection* sec = qui_section_find(h.m.get(), QUI_PAGE_HOME, "save");
    ASSERT_NE(sec, nullptr);
    const QuiTheme* theme = nullptr;
    float column_h = 520;
    bool ask = true;
    Body b([&] {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("column", ImVec2(700, column_h));
        ImGui::PopStyleVar();
        qui_home_tall_cards_set(ask);
        sec->draw(h.m.get(), theme);
        EXPECT_FALSE(qui_home_tall_cards()) << "the request lasts one frame";
        ImGui::EndChild();
        qui_probe("column");
    });
    theme = b.f.theme();
    const ImVec2 pad = ImGui::GetStyle().WindowPadding;
    b.f.frames(2, b.draw);  // grown cards learn their height

    // 520 free: the cards reach the bottom and the picture follows the
    // card's inner width.
    const QuiProbeRect* p0 = b.f.probe("mc0 picture");
    const QuiProbeRect* p1 = b.f.probe("mc1 picture");
    const QuiProbeRect* new0 = b.f.probe("mc0 New");
    const QuiProbeRect* column = b.f.probe("column");
    ASSERT_TRUE(p0 && p1 && new0 && column);
    const float inner_w = 300 - 2 * pad.x;
    const float expect = std::clamp(std::min(inner_w / 2 * 1.1081082f, 520 - 2 * pad.y - 110), 92.0f, 200.0f);
    EXPECT_NEAR(p0->y1 - p0->y0, expect, 0.01f);
    EXPECT_FLOAT_EQ(p0->y0, p1->y0);  // side by side
    EXPECT_NEAR(new0->y1 - column->y0, 520 - pad.y, 1.0f);

    // Not asked for, or no room for it: the cards grow to their content.
    for (auto [asked, height] : {std::pair{false, 520.0f}, std::pair{true, 180.0f}}) {
        SCOPED_TRACE(height);
        ask = asked;
        column_h = height;
        b.f.frames(2, b.draw);
        p0 = b.f.probe("mc0 picture");
        new0 = b.f.probe("mc0 New");
        column = b.f.probe("column");
        ASSERT_TRUE(p0 && new0 && column);
        EXPECT_FLOAT_EQ(p0->y1 - p0->y0, 108);
        EXPECT_LT(new0->y1 - column->y0, 520 - pad.y - 100);
    }
}
