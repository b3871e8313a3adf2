// The launcher widgets in a headless UI context with the launcher's fonts:
// binding texts, left-cut text, the labelled combo, the hero button, the
// delayed hover, colour and glow arithmetic, and the frame's pad presses.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "launcher/pages/widgets.h"
#include "launcher/shell/fonts.h"
#include "launcher/shell/page_loop.h"
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"

namespace {

// Exercises the launcher's widgets and text helpers in a UI context without a window or renderer,
// one 800 x 600 frame at a time. A test sets the mouse, runs a frame whose body draws the widget,
// and reads the result from return values, logged text or the draw list's vertices. UI time moves
// only by the step given to each frame, which makes hover delays exact. The UI context, the pages'
// theme, the noted pad presses and the link opener are shared by the whole process, so tests set
// them up and reset them around their use.
const std::string kFonts = std::string(CYC_BINARY_DIR) + "/assets/fonts/";
const char* const kEllipsis = "\xE2\x80\xA6";

// A UI context with the launcher's Latin and Japanese fonts, drawing one
// full-size window per frame.
class Frames {
public:
    Frames() {
        ctx_ = ImGui::CreateContext();
        // No settings file is read or written, so window state can't leak from one run into
        // another.
        ImGui::GetIO().IniFilename = nullptr;
        qui_theme_default(&theme_);
        qui_fonts_build(&theme_, 1.0f, (kFonts + "LatoLatin-Regular.ttf").c_str(),
                        (kFonts + "NotoSansJP-Subset.ttf").c_str(), "", "");
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which has to exist before the first
        // NewFrame; with no renderer nothing else would request it. The pixels themselves aren't
        // used.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // The pages keep a pointer to this object's theme, so the destructor takes it back before
        // the theme goes away.
        qui_pages_theme_set(&theme_);
    }
    ~Frames() {
        qui_pages_theme_set(nullptr);
        ImGui::DestroyContext(ctx_);
    }
    const QuiTheme* theme() const { return &theme_; }
    // Only sets the input state; the widgets react to it in the next frame().
    void mouse(float x, float y, bool down) {
        ImGui::GetIO().MousePos = ImVec2(x, y);
        ImGui::GetIO().MouseDown[0] = down;
    }
    // dt is the time the UI believes has passed, so a hover of 0.3 s takes one call and no
    // waiting.
    void frame(const std::function<void()>& body, float dt = 1.0f / 60) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("##frames", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // The text the body renders, as the UI's logging sees it.
    std::string rendered(const std::function<void()>& body) {
        std::string text;
        frame([&] {
            ImGui::LogToBuffer();
            body();
            // Copied before LogFinish, which empties the buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    }

private:
    ImGuiContext* ctx_ = nullptr;
    QuiTheme theme_{};
};

// Checks that a string holds only whole UTF-8 sequences, which shows whether a cut fell inside a
// character.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A
        // continuation byte in the lead position matches no case, gets 0 and is rejected.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence that would run past the end means the text was cut inside a character.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Measures with the current font, so it has to be called inside a frame.
float text_width(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

}  // namespace

TEST(PadBindingText, CodesReadAsButtonsAxesAndChords) {
    // One number covers three kinds of binding. From 1 it is a button plus one: 5 is button 4.
    // From 100 it is an axis, two codes each: 105 - 100 = 5, axis 2 in the plus direction. From
    // 1000 it is a mask of buttons: 1003 - 1000 = 3, bits 0 and 1, "a + b". Zero, negative codes
    // and an empty mask are unbound.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "(unbound)"},
        {-7, "(unbound)"},
        {1, "a"},
        {5, "select"},  // button 4 is SDL's "back"
        {10, "l1"},
        {12, "dpup"},
        {100, "leftx-"},
        {101, "leftx+"},
        {105, "rightx+"},
        {999, "axis+"},  // no such SDL axis
        {1000, "(unbound)"},
        {1003, "a + b"},
        {1000 + (1 << 4) + (1 << 6), "select + start"},
        {1000 + (1 << 30), "button"},
    };
    for (const Case& c : cases) {
        char out[96];
        // Filled with a nonzero byte so that a missing terminator would show in the comparison.
        memset(out, 'x', sizeof out);
        qui_pad_binding_text(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << "code " << c.code;
    }
}

TEST(PadBindingText, BufferLimits) {
    char small[6];
    qui_pad_binding_text(0, small, sizeof small);
    // Six bytes hold five characters and the terminator.
    EXPECT_STREQ(small, "(unbo");
    char big[200];
    // The mask 0x7FFFF sets 19 buttons, whose joined names are longer than the limit. The text
    // stops at 95 characters although this buffer has 200 bytes.
    qui_pad_binding_text(1000 + 0x7FFFF, big, sizeof big);
    EXPECT_EQ(strlen(big), 95u) << "at most 96 bytes with the terminator";
    qui_pad_binding_text(1, nullptr, 10);  // no buffer: nothing happens
}

TEST(PadButtonName, ShortNamesAndFallback) {
    // The last two rows are out of range on either side, -1 and one past the last button, and get
    // the general name.
    struct Case {
        int button;
        const char* name;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_BACK, "select"},       {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},     {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},  {SDL_CONTROLLER_BUTTON_START, "start"},
        {SDL_CONTROLLER_BUTTON_B, "b"},               {-1, "button"},
        {SDL_CONTROLLER_BUTTON_MAX, "button"},
    };
    for (const Case& c : cases) EXPECT_STREQ(qui_pad_button_name(c.button), c.name) << c.button;
}

TEST(ColorAndGlow, AlphaScalingAndLayers) {
    struct Case {
        ImU32 in;
        float factor;
        ImU32 out;
    } cases[] = {
        {IM_COL32(10, 20, 30, 200), 0.5f, IM_COL32(10, 20, 30, 100)},
        {IM_COL32(10, 20, 30, 200), 0.0f, IM_COL32(10, 20, 30, 0)},
        {IM_COL32(10, 20, 30, 200), 3.0f, IM_COL32(10, 20, 30, 255)},
        {IM_COL32(10, 20, 30, 200), -1.0f, IM_COL32(10, 20, 30, 0)},
    };
    // Only alpha is scaled, and the result is clamped: 200 x 0.5 = 100, 200 x 3 would be 600 and
    // becomes 255, and a negative factor gives 0.
    for (const Case& c : cases) EXPECT_EQ(qui_color_alpha(c.in, c.factor), c.out) << c.factor;

    Frames f;
    f.frame([] {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // The window has drawn vertices of its own already; counting from here measures the shadow
        // alone.
        const int first = draw->VtxBuffer.Size;
        qui_soft_shadow(draw, ImVec2(100, 100), ImVec2(200, 150), 0, IM_COL32(255, 0, 0, 200), 1.0f, 3);
        ASSERT_GT(draw->VtxBuffer.Size, first);
        // Grown by 2 x layers on every side; the strongest layer has alpha
        // 200 x strength x 0.1.
        float min_x = 1e9f, max_y = -1e9f;
        ImU32 max_alpha = 0;
        for (int i = first; i < draw->VtxBuffer.Size; i++) {
            const ImDrawVert& v = draw->VtxBuffer[i];
            min_x = std::min(min_x, v.pos.x);
            max_y = std::max(max_y, v.pos.y);
            // Alpha is the top byte of the packed colour, so the shift leaves nothing else.
            max_alpha = std::max(max_alpha, v.col >> IM_COL32_A_SHIFT);
        }
        // Three layers grow the box by 6: the left edge moves from 100 to 94 and the bottom from
        // 150 to 156.
        EXPECT_NEAR(min_x, 100 - 6, 1.0f);
        EXPECT_NEAR(max_y, 150 + 6, 1.0f);
        EXPECT_EQ(max_alpha, 20u);
    });
}

TEST(TextFitLeft, FitsUnchangedElseEllipsisAndWholeCodePoints) {
    Frames f;
    // The samples mix characters of one to four bytes, so a cut that counted bytes would leave a
    // broken sequence at some width.
    const std::vector<std::string> texts = {
        "/home/player/games/Boltrunner (USA).nes",
        "C:/Spiele/Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu/\xC3\xA9t\xC3\xA9.nes",            // é à
        "/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/\xE3\x83\x9C\xE3\x83\xAB\xE3\x83\x88.nes",  // CJK
        "/saves/\xF0\x9F\x8E\xAE\xF0\x9F\x9A\x80 run.srm",                                  // emoji
    };
    f.frame([&] {
        char out[256];
        for (const std::string& text : texts) {
            const float full = text_width(text);
            qui_text_fit_left(text.c_str(), full + 1, out, sizeof out);
            EXPECT_EQ(out, text) << "a text that fits is copied";
            // Every whole-pixel width below the full one is tried, so each possible cut position
            // comes up.
            for (float w = 0; w < full; w += 1) {
                qui_text_fit_left(text.c_str(), w, out, sizeof out);
                const std::string got = out;
                ASSERT_TRUE(valid_utf8(got)) << text << " at " << w;
                // rfind with position 0 can only match at the start, so this asks whether the
                // result begins with the ellipsis.
                ASSERT_EQ(got.rfind(kEllipsis, 0), 0u) << text << " at " << w;
                const std::string tail = got.substr(strlen(kEllipsis));
                ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << "a tail of the text";
                // The width limit holds only when some text is left: at width 0 the ellipsis comes
                // back alone, although it is wider than that.
                if (!tail.empty()) {
                    EXPECT_LE(text_width(got), w) << text << " at " << w;
                }
                // One more code point would not have fitted.
                if (tail.size() < text.size()) {
                    // Steps one byte back from the tail, and the loop below goes on over
                    // continuation bytes (10xxxxxx) to the lead byte. That tail is longer by
                    // exactly one character.
                    size_t start = text.size() - tail.size() - 1;
                    while (start > 0 && ((unsigned char)text[start] & 0xC0) == 0x80) start--;
                    // With that character added the text must be too wide, which proves that the
                    // cut kept as much as possible.
                    EXPECT_GT(text_width(kEllipsis + text.substr(start)), w) << text << " at " << w;
                }
            }
        }
        qui_text_fit_left(texts[0].c_str(), 1, out, sizeof out);
        EXPECT_STREQ(out, kEllipsis) << "nothing fits: the ellipsis alone";
    });
}

// The same texts cut at their end: a head of whole code points and "…".
TEST(TextFitEnd, FitsUnchangedElseHeadAndEllipsis) {
    Frames f;
    const std::vector<std::string> texts = {
        "Boltrunner (USA).srm",
        "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu.srm",
        "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.srm",
        "\xF0\x9F\x8E\xAE\xF0\x9F\x9A\x80 run.srm",
    };
    f.frame([&] {
        for (const std::string& text : texts) {
            const float full = text_width(text);
            // For this function a width of zero or less means no limit and returns the whole text,
            // unlike the left cut, which gives the ellipsis at 0.
            for (float w : {full, full + 1, 0.0f, -40.0f})
                EXPECT_EQ(qui_text_fit_end(text.c_str(), w), text) << "whole at " << w;
            // Starts at 1, since 0 would return the text uncut.
            for (float w = 1; w < full; w += 1) {
                const std::string got = qui_text_fit_end(text.c_str(), w);
                ASSERT_TRUE(valid_utf8(got)) << text << " at " << w;
                ASSERT_GE(got.size(), strlen(kEllipsis));
                // The ellipsis takes three bytes; what stands before it must match the text's
                // beginning byte for byte.
                const size_t head = got.size() - strlen(kEllipsis);
                ASSERT_EQ(got.substr(head), kEllipsis) << text << " at " << w;
                ASSERT_EQ(text.compare(0, head, got, 0, head), 0) << "a head of the text";
                if (head > 0) {
                    EXPECT_LE(text_width(got), w) << text << " at " << w;
                }
                // One more code point would not have fitted.
                size_t next = head + 1;
                while (next < text.size() && ((unsigned char)text[next] & 0xC0) == 0x80) next++;
                // next now ends after one more whole character, and that longer head must not fit.
                EXPECT_GT(text_width(text.substr(0, next) + kEllipsis), w) << text << " at " << w;
            }
        }
        EXPECT_EQ(qui_text_fit_end(texts[0].c_str(), 1), kEllipsis) << "nothing fits: the ellipsis alone";
        // A null text gives an empty string and no ellipsis.
        EXPECT_EQ(qui_text_fit_end(nullptr, 10), "");
    });
}

TEST(TextFitLeft, SmallBuffersStayValid) {
    Frames f;
    const std::string text = "/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/\xC3\xA9\xF0\x9F\x8E\xAE.nes";
    f.frame([&] {
        // Goes through buffers from a single byte to a few more than the text needs.
        for (size_t size = 1; size <= text.size() + 4; size++) {
            std::vector<char> out(size, 'x');
            // The width is far more than the text takes, so only the buffer's size can force a
            // cut.
            qui_text_fit_left(text.c_str(), 10000, out.data(), size);
            const std::string got = out.data();
            EXPECT_LT(got.size(), size);
            EXPECT_TRUE(valid_utf8(got)) << "size " << size;
            // The terminator needs a byte too, so the text is whole only in a buffer larger than
            // its length.
            if (size > text.size()) {
                EXPECT_EQ(got, text);
            } else if (size > 3) {
                // An ellipsis and its terminator need four bytes. Smaller buffers are only
                // required to hold terminated, valid text.
                EXPECT_EQ(got.rfind(kEllipsis, 0), 0u) << "size " << size;
            }
        }
        // Preset so that a call that wrote nothing would be noticed.
        char out[8] = "zz";
        qui_text_fit_left(nullptr, 100, out, sizeof out);
        EXPECT_STREQ(out, "");
    });
}

TEST(LabeledCombo, PreviewAndResult) {
    Frames f;
    // The third value, 7, is not its position in the list, so a combo that took current for an
    // index would fail.
    const QuiComboItem items[] = {{1, "Small"}, {2, "Large"}, {7, "Huge"}};
    struct Case {
        int current;
        const char* preview;  // null: no entry label shown
    } cases[] = {{2, "Large"}, {7, "Huge"}, {5, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        // No row uses -100, so the check also shows that the combo returned a value.
        int result = -100;
        std::string text = f.rendered([&] { result = qui_labeled_combo("Size", f.theme(), "##size", items, 3, c.current); });
        EXPECT_EQ(result, c.current);
        EXPECT_NE(text.find("Size"), std::string::npos) << text;
        for (const QuiComboItem& item : items) {
            bool shown = text.find(item.label) != std::string::npos;
            // Exactly the current item's label may appear. For 5 and -1, which match no item, no
            // label is shown and the value comes back unchanged.
            EXPECT_EQ(shown, c.preview && strcmp(c.preview, item.label) == 0) << c.current << ": " << text;
        }
    }
    int result = 0;
    // An empty list given as null must not be read; the current value is returned as it is.
    f.frame([&] { result = qui_labeled_combo("Size", f.theme(), "##none", nullptr, 0, 3); });
    EXPECT_EQ(result, 3);
}

TEST(HeroButton, ClickCountsOnlyWhileEnabled) {
    struct Case {
        bool enabled;
        bool clicked;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        Frames f;
        bool any = false;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            // A click is reported in a single frame, so the results are gathered over all of them.
            any |= qui_hero_button("##play", "PLAY", ImVec2(200, 60), c.enabled, true);
        };
        // The pointer rests on the button for one frame before it is pressed, held for one frame
        // and then released, the order a real click has.
        f.mouse(200, 130, false);
        f.frame(draw);
        f.mouse(200, 130, true);
        f.frame(draw);
        f.mouse(200, 130, false);
        f.frame(draw);
        f.frame(draw);
        EXPECT_EQ(any, c.clicked) << "enabled " << c.enabled;
    }
}

TEST(DelayedHover, ShownAfterFortyHundredthsAlsoWhenDisabled) {
    for (bool disabled : {false, true}) {
        Frames f;
        std::vector<bool> seen;
        auto draw = [&] {
            ImGui::SetCursorScreenPos(ImVec2(50, 50));
            ImGui::BeginDisabled(disabled);
            ImGui::Button("Hover me", ImVec2(120, 40));
            ImGui::EndDisabled();
            // One entry per frame, so a position in the list stands for a moment in time.
            seen.push_back(ImGui::IsItemHoveredDelayed());
        };
        f.mouse(500, 500, false);
        f.frame(draw, 0.1f);
        f.mouse(100, 70, false);
        // The first entry is the frame away from the button. The six here have hovered for 0.0 to
        // 0.5 s, so the 0.4 s delay is reached at the fifth.
        for (int i = 0; i < 6; i++) f.frame(draw, 0.1f);  // hovered for 0.0 .. 0.5 s
        const std::vector<bool> want = {false, false, false, false, false, true, true};
        EXPECT_EQ(seen, want) << "disabled " << disabled;

        // Leaving for one frame starts the wait again.
        seen.clear();
        f.mouse(500, 500, false);
        f.frame(draw, 0.1f);
        f.mouse(100, 70, false);
        // Five frames reach 0.4 s only at the last one. Had the earlier hover still counted, the
        // tooltip would show sooner.
        for (int i = 0; i < 5; i++) f.frame(draw, 0.1f);
        EXPECT_EQ(seen, (std::vector<bool>{false, false, false, false, false, true})) << "disabled " << disabled;
    }
}

// A modal opened over a hovered button, drawn before the button in the
// frame the hover delay runs out: the tooltip stays away (showing it then
// aborts in the library's ordering of windows behind the modal).
TEST(DelayedHover, NoTooltipUnderAModalInItsFirstFrame) {
    Frames f;
    bool open_modal = false, shown = false;
    auto draw = [&] {
        // Drawn before the button, so the modal is already open when the button is asked about its
        // hover in the same frame.
        if (open_modal) {
            ImGui::OpenPopup("modal");
            ImGui::SetNextWindowPos(ImVec2(400, 300));
            if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                ImGui::TextUnformatted("over the page");
                ImGui::EndPopup();
            }
        }
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        ImGui::Button("Settings", ImVec2(120, 40));
        bool now = ImGui::IsItemHoveredDelayed();
        if (now) ImGui::SetTooltip("Room address");
        shown = now;
    };
    f.mouse(100, 70, false);
    // Three frames bring the hover to 0.2 s, short of the delay.
    for (int i = 0; i < 3; i++) f.frame(draw, 0.1f);
    EXPECT_FALSE(shown);
    open_modal = true;
    // 0.2 + 0.3 = 0.5 s is past the 0.4 s delay, so only the modal can keep the tooltip away.
    f.frame(draw, 0.3f);  // the delay runs out in the modal's first frame
    EXPECT_FALSE(shown);
    f.frame(draw, 0.1f);
    EXPECT_FALSE(shown) << "the modal blocks the page below";
}

TEST(PadPresses, ThisFrameOnlyAndControllerButtonsOnly) {
    auto event = [](Uint32 type, int button) {
        SDL_Event e{};
        e.type = type;
        // SDL_Event is a union, so the button has to go into the member that fits the event's
        // type.
        if (type == SDL_JOYBUTTONDOWN) e.jbutton.button = (Uint8)button;
        else e.cbutton.button = (Uint8)button;
        return e;
    };
    qui_input_frame_begin();
    SDL_Event start = event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START);
    SDL_Event b_up = event(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_B);
    // Carries the same number as the controller's B button but comes from the raw joystick, whose
    // numbering is a different one, so it must not count as B.
    SDL_Event joy = event(SDL_JOYBUTTONDOWN, SDL_CONTROLLER_BUTTON_B);
    for (SDL_Event* e : {&start, &b_up, &joy}) qui_pad_press_note(e);
    EXPECT_TRUE(qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_B));
    // Numbers outside the button range read as not pressed.
    EXPECT_FALSE(qui_pad_pressed_this_frame(-1));
    EXPECT_FALSE(qui_pad_pressed_this_frame(40));

    qui_input_frame_begin();
    EXPECT_FALSE(qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_START)) << "a new frame forgets";
    SDL_Event b = event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B);
    qui_pad_press_note(&b);
    // B does register when its press is a controller event, so the refusals above were due to the
    // event's kind.
    EXPECT_TRUE(qui_pad_pressed_this_frame(SDL_CONTROLLER_BUTTON_B));
}

namespace {
// The opener is a plain function and can't capture a local list, so the addresses are collected
// here.
std::vector<std::string> g_links;
int record_link(const char* url) {
    g_links.push_back(url);
    return 1;
}
}  // namespace

TEST(TextLink, ClickOpensTheUrlThroughTheOpener) {
    Frames f;
    // The list outlives a test, so it starts empty.
    g_links.clear();
    cyc_text_link_config().open = record_link;
    bool clicked = false;
    auto draw = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        // The part from ## on belongs to the item's id and isn't drawn. The other link passes one
        // text that is both label and address.
        clicked |= ImGui::TextLinkOpenURL("Source page##src", "https://example.org/mods?id=1");
        ImGui::SetCursorScreenPos(ImVec2(40, 140));
        clicked |= ImGui::TextLinkOpenURL("https://example.org/plain");
    };
    f.mouse(60, 48, false);
    for (int i = 0; i < 3; i++) f.frame(draw);
    EXPECT_FALSE(clicked) << "hovering opens nothing";
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    // The heights 48 and 148 fall on the two links, drawn at 40 and 140. A press and a release,
    // one frame each, make a click.
    for (float y : {48.0f, 148.0f}) {
        f.mouse(60, y, true);
        f.frame(draw);
        f.mouse(60, y, false);
        f.frame(draw);
    }
    // Reset before the checks, so the recorder doesn't stay in place for later tests.
    cyc_text_link_config().open = nullptr;
    EXPECT_TRUE(clicked);
    // The list must hold both addresses once each, in click order, so holding and releasing the
    // button opens a link a single time.
    EXPECT_EQ(g_links, (std::vector<std::string>{"https://example.org/mods?id=1", "https://example.org/plain"}));
}
