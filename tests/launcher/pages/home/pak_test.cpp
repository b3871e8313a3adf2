// The pak-kind combo of a player card, the pak card head and the Transfer
// Pak cards of the registry's tpak section, over the N64 descriptor.
#include "body_frames.h"
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/page_ids.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/home/saves.h"
#include "launcher/sections.h"
#include "launcher/setting_ops.h"
#include "support/launcher_descs.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Draws the Transfer Pak widgets one frame at a time against an N64 model, then checks the text
// shown, the probed rectangles and the model fields. The tests that draw change the model, render
// a frame and read the result, or click a probe and look at the model at once. Members initialise
// in declaration order, which matters here: the descriptor needs the folder's path and the model
// needs the descriptor.
struct N64 {
    TempFolder dir{"paks"};
    std::unique_ptr<LauncherDesc> desc = platform_desc("n64", dir.path());
    std::unique_ptr<QuiModel> m = model_for(desc->desc);
};

}  // namespace

TEST(Paks, HeadText) {
    // Ports count from 0 in the code and from 1 on screen, so port 1 reads as PLAYER 2.
    EXPECT_EQ(qui_tpak_header_text(1, "Transfer Pak"), "PLAYER 2 - TRANSFER PAK");
    EXPECT_EQ(qui_tpak_header_text(0, "Rumble \xC3\xA9"), "PLAYER 1 - RUMBLE \xC3\xA9");  // ASCII letters only
}

TEST(Paks, KindComboTogglesTheTransferPak) {
    N64 h;
    // Everything below works on port index 1, so a model with a single port must stop the test
    // here.
    ASSERT_GE(qui_port_count(h.m.get()), 2);
    Body b([&] { qui_pak_kind_combo(h.m.get(), 1, 240); });
    h.m->block.tpak_inserted[1] = 1;
    b.frame();
    EXPECT_TRUE(b.shows("Transfer Pak")) << b.text;
    const QuiProbeRect* combo = b.f.probe("##pakkind");
    ASSERT_NE(combo, nullptr);
    EXPECT_FLOAT_EQ(combo->x1 - combo->x0, 240);

    // Choosing the row already in place changes nothing; the other row
    // toggles the pak out, and back in.
    auto choose = [&](const char* row) {
        // The first click only opens the list. Its rows can't be clicked until a further frame has
        // laid them out.
        if (!b.f.click_probe("##pakkind", b.draw)) return false;
        b.frame();  // the list is placed
        return b.f.click_probe(row, b.draw);
    };
    ASSERT_TRUE(choose("Transfer Pak"));
    EXPECT_TRUE(qui_tpak_inserted(h.m.get(), 1));
    ASSERT_TRUE(choose("None"));
    EXPECT_FALSE(qui_tpak_inserted(h.m.get(), 1));
    // The click has already changed the model, but the combo's label is read from drawn text and
    // needs a new frame.
    b.frame();
    EXPECT_TRUE(b.shows("None")) << b.text;
    ASSERT_TRUE(choose("Transfer Pak"));
    EXPECT_TRUE(qui_tpak_inserted(h.m.get(), 1));
}

TEST(Paks, CardsShareARowWhenTheyFit) {
    N64 h;
    h.m->block.tpak_inserted[0] = 1;
    h.m->block.tpak_inserted[1] = 1;
    const QuiSection* sec = qui_section_find(h.m.get(), QUI_PAGE_HOME, "tpak");
    ASSERT_NE(sec, nullptr);
    // The theme comes from the Body, which is built from this lambda, so the pointer is captured
    // by reference and filled in before the frames below are drawn.
    const QuiTheme* theme = nullptr;
    float column = 700;
    Body b([&] {
        // Zero padding makes the child's content exactly as wide as the column. It is popped once
        // the child has begun, so the section itself draws with the normal padding.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("column", ImVec2(column, 0));
        ImGui::PopStyleVar();
        sec->draw(h.m.get(), theme);
        ImGui::EndChild();
    });
    theme = b.f.theme();
    const float gap = theme->metrics[QUI_MET_GAP_X];
    struct Case {
        float column;
        bool same_row;
        // At 700 two cards split what the gap leaves: a gap of 20 would give 340 each. At 500 they
        // stack, and each takes the full 500.
        float card_width;
    } cases[] = {{700, true, (700 - gap) / 2}, {500, false, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        column = c.column;
        b.f.frames(2, b.draw);
        const QuiProbeRect* a = b.f.probe("pk0");
        const QuiProbeRect* z = b.f.probe("pk1");
        ASSERT_TRUE(a && z);
        EXPECT_NEAR(a->x1 - a->x0, c.card_width, 0.5f);
        EXPECT_NEAR(z->x1 - z->x0, c.card_width, 0.5f);
        if (c.same_row) {
            EXPECT_FLOAT_EQ(a->y0, z->y0);
            EXPECT_NEAR(z->x0 - a->x1, gap, 0.5f);
        } else {
            // Stacked cards align on the left and keep the same horizontal-gap metric as their
            // vertical distance.
            EXPECT_FLOAT_EQ(a->x0, z->x0);
            EXPECT_NEAR(z->y0 - a->y1, gap, 0.5f);
        }
    }

    // A port without a pak has no card.
    h.m->block.tpak_inserted[0] = -1;
    b.f.frames(2, b.draw);
    EXPECT_EQ(b.f.probe("pk0"), nullptr);
    ASSERT_NE(b.f.probe("pk1"), nullptr);
}

TEST(Paks, TransferPakCartridge) {
    N64 h;
    BuiltinBrowserOnly browser;
    // This stub succeeds only with a cartridge path and sets cart_present only with a save path,
    // so the test can step from empty to cartridge alone to cartridge with save.
    h.m->desc.port_query = [](int, const char* cart, const char* save, QuiPortReport* out) {
        snprintf(out->cart_title, sizeof out->cart_title, "%s", "POCKET QUEST");
        snprintf(out->cart_id, sizeof out->cart_id, "%s", "PQ-01");
        out->cart_icon = 3;
        out->cart_present = save != nullptr;
        return cart ? 1 : 0;
    };
    h.m->block.tpak_inserted[1] = 1;
    Body b([&] { qui_tpak_cart_draw(h.m.get(), 1); });
    b.frame();
    EXPECT_TRUE(b.shows("Empty")) << b.text;
    EXPECT_TRUE(b.shows("No cartridge")) << b.text;
    const QuiProbeRect* box = b.f.probe("tpak_picture");
    const QuiProbeRect* icon = b.f.probe("tpak_icon");
    ASSERT_TRUE(box && icon);
    EXPECT_FLOAT_EQ(box->x1 - box->x0, 88);
    EXPECT_FLOAT_EQ(box->y1 - box->y0, 112);
    // Measured from the picture's left edge, the icon spans 100 to 128: 88 of picture, 12 of gap,
    // 28 of icon.
    EXPECT_FLOAT_EQ(icon->x0 - box->x1, 12);
    EXPECT_FLOAT_EQ(icon->x1 - icon->x0, 28);

    // Insert through the built-in browser.
    const std::string cart = h.dir.file("quest.gbc");
    // The file is all zero bytes, so the title expected below can only come from the stub.
    put_file(cart, std::string(32768, '\0'));
    ASSERT_TRUE(b.f.click_probe("tpak_insert", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(0, "Select Game Boy cartridge", {"*.gb", "*.gbc"},
                                           "Game Boy cartridge (.gb .gbc)"));
    ASSERT_TRUE(BuiltinBrowserOnly::choose(cart));
    // The first index is the port; entry 0 of the second holds the cartridge path.
    EXPECT_EQ(std::string(h.m->block.pak_path[1][0]), cart);
    b.frame();
    EXPECT_TRUE(b.shows("POCKET QUEST")) << b.text;
    EXPECT_TRUE(b.shows("No save data")) << b.text;
    EXPECT_TRUE(b.shows("Default (runtime chooses)")) << b.text;

    // With a save the second line names the cartridge and its id.
    const std::string save = h.dir.file("quest.srm");
    put_file(save, std::string(8192, '\0'));
    ASSERT_TRUE(b.f.click_probe("tpak_browse_save", b.draw));
    ASSERT_TRUE(BuiltinBrowserOnly::serves(0, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)"));
    ASSERT_TRUE(BuiltinBrowserOnly::choose(save));
    b.frame();
    EXPECT_TRUE(b.shows("POCKET QUEST  \xC2\xB7  ID PQ-01")) << b.text;
    EXPECT_TRUE(b.shows("quest.srm")) << b.text;

    // Remove forgets the cartridge and keeps the pak in.
    ASSERT_TRUE(b.f.click_probe("tpak_remove", b.draw));
    // The path and the inserted flag are separate state: only the path is emptied.
    EXPECT_STREQ(h.m->block.pak_path[1][0], "");
    EXPECT_TRUE(qui_tpak_inserted(h.m.get(), 1));
}
