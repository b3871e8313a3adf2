// The eleven console profiles and their lookup.
#include "launcher/profiles.h"
#include "launcher/binds/ini_set.h"
#include "launcher/model.h"
#include <cstring>

namespace {

// Holds the constant description of each console and picks the one that suits a host. The arrays
// come first because the rows of qui_profiles only point into them; all of it has static storage,
// so a returned profile stays valid for the whole run and nobody frees it. The lookup by
// descriptor turns a display name, or failing that a few capability flags, into an id and passes
// it to the lookup by id, which scans the rows. Section lists end in a null pointer, while button,
// pad, filter and file pattern lists carry a count.
const QuiButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},  {"A", 4},       {"B", 5},
                                  {"X", 6},  {"Y", 7},    {"L", 8},     {"R", 9},      {"Start", 10},  {"Select", 11}};
// Codes 0 to 15 are the buttons and 16 to 23 the stick directions. A new entry belongs at the end,
// since one put in the middle would shift the code of each entry after it.
const QuiButton kPsxButtons[] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},           {"Right", 3},         {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},         {"L1", 8},            {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},            {"R3", 13},           {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17},  {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22},  {"R-Stick Right", 23}};
const QuiButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                 {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// A code has meaning only within its own console: 0 is A here but Up in the other lists, and the
// directional pad starts at 4.
const QuiButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},           {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},            {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},     {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
const QuiButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                 {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// The first eight entries are exactly the 3-button pad's, with X, Y, Z and Mode after them, so a
// smaller pad is expressed by a shorter count alone.
const QuiButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},  {"B", 5},
                                     {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
const QuiButton kGbButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};

// Kind, name and the number of leading entries of kGenesisButtons that the pad has.
// qui_player_button_count matches the kind against the player's setting: kind 1 gives 8 buttons,
// kind 2 all 12.
const QuiPadKind kGenesisPads[] = {{1, "3-Button", 8}, {2, "6-Button", 12}};

// One entry per cell of the layout, so the length must equal rows times columns in the profile: 4
// x 3 = 12 here.
const int32_t kSnesLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// 6 x 3 = 18 cells, one for each N64 button.
const int32_t kN64Layout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Shared by eight of the eleven profiles, so an edit here changes the home page of them all. The
// closing null is the only mark of the end; without it a reader would run past the array.
const char* const kHomeGC[] = {"game", "controller", nullptr};
// The "save" section goes with the memory cards: the one profile that uses this list is also the
// one with save kind 2.
const char* const kHomePsx[] = {"game", "controller", "save", nullptr};
const char* const kHomeN64[] = {"game", "controller", "tpak", nullptr};
const char* const kHomeNds[] = {"game", "controller", "identity", nullptr};
const char* const kSetVA[] = {"video", "audio", nullptr};
// Lists with "hotkeys" are used by the profiles whose hotkey mask is not zero, and by no others;
// change the list and the mask together.
const char* const kSetVAH[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSetVAS[] = {"video", "audio", "system", nullptr};
const char* const kSetVAI[] = {"video", "audio", "input", nullptr};
const char* const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
// The same for every profile.
const char* const kConfig[] = {"controller_config", nullptr};

const char* const kGbaModels[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Used by both the Game Boy and the Game Boy Color profile, so a name added here appears in both.
const char* const kGbModels[] = {"DMG",           "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                 "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

const char* const kSnesPat[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// Patterns may overlap between consoles: "*.bin" is also in the Game Boy Advance and Genesis
// lists, so an extension alone does not tell the console.
const char* const kPsxPat[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kGbaPat[] = {"*.gba", "*.agb", "*.bin"};
const char* const kN64Pat[] = {"*.z64", "*.n64", "*.v64"};
const char* const kNesPat[] = {"*.nes"};
const char* const kGenesisPat[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbPat[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsPat[] = {"*.nds", "*.srl"};

// Expands to two initialisers, the array's address and its length, and so fills a pointer field
// and the count after it: kGenesisPads gives its address and 2. It needs a real array, since
// sizeof a pointer would give a wrong count. Rows without a list write nullptr and 0 to keep the
// later fields in place. The null-terminated lists stay out of it, as their terminator would be
// counted.
#define QUI_LIST(a) a, (int32_t)(sizeof(a) / sizeof(a[0]))

}  // namespace

// Order: snes, psx, gba, n64, nes, genesis, gb, gbc, nds, smsgg, vb.
const QuiConsoleProfile qui_profiles[QUI_PROFILE_COUNT] = {
    {"snes", "SUPER NINTENDO", QUI_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 1, nullptr, 0,
     1, kSnesLayout, 4, 3, 0, 1, 1, nullptr, 0, 0, nullptr, 0xC7FF, kHomeGC, kSetVAH, kConfig, nullptr, 0,
     QUI_LIST(kSnesPat), "SNES ROM (.sfc .smc .fig .swc)", {"Software", "OpenGL"}, 0, nullptr, nullptr},
    {"psx", "PLAYSTATION", QUI_LIST(kPsxButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga", 8, 2, nullptr, 0,
     0, nullptr, 0, 0, 0, 2, 2, nullptr, 0, 1, nullptr, 0x2C391, kHomePsx, kSetPsx, kConfig, nullptr, 0,
     QUI_LIST(kPsxPat), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", {"Software", "OpenGL"}, 0,
     "brand_psx.tga", nullptr},
    {"gba", "GAME BOY ADVANCE", QUI_LIST(kGbaButtons), "pad_gba.tga", nullptr, nullptr, 1, 0, nullptr, 0,
     0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x3F5, kHomeGC, kSetGba, kConfig, QUI_LIST(kGbaModels),
     QUI_LIST(kGbaPat), "Game Boy Advance ROM (.gba)", {"Software", "OpenGL"}, 0, nullptr, nullptr},
    {"n64", "NINTENDO 64", QUI_LIST(kN64Buttons), "pad_n64.tga", nullptr, nullptr, 4, 1, nullptr, 0,
     1, kN64Layout, 6, 3, 1, 1, 1, nullptr, 0, 0, nullptr, 0, kHomeN64, kSetVA, kConfig, nullptr, 0,
     QUI_LIST(kN64Pat), "N64 ROM (.z64 .n64 .v64)", {"Software", "OpenGL"}, 0, nullptr, "wordmark_n64.tga"},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", QUI_LIST(kNesButtons), "pad_nes.tga", nullptr, nullptr, 4, 0, nullptr,
     0, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kHomeGC, kSetVAS, kConfig, nullptr, 0,
     QUI_LIST(kNesPat), "NES ROM (.nes)", {"Accelerated", "Software"}, 1, "", nullptr},
    {"genesis", "SEGA GENESIS", QUI_LIST(kGenesisButtons), "pad_genesis.tga", nullptr, nullptr, 4, 1,
     QUI_LIST(kGenesisPads), 0, nullptr, 0, 0, 0, 1, 1, nullptr, 1, 0, nullptr, 0, kHomeGC, kSetVA, kConfig,
     nullptr, 0, QUI_LIST(kGenesisPat), "Sega Genesis ROM (.bin/.md/.gen/.smd)", {"Software", "OpenGL"}, 0,
     "brand_genesis.tga", nullptr},
    {"gb", "GAME BOY", QUI_LIST(kGbButtons), "pad_gb.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, nullptr, 0, 0,
     0, 1, 1, nullptr, 0, 0, nullptr, 0, kHomeGC, kSetVA, kConfig, QUI_LIST(kGbModels), QUI_LIST(kGbPat),
     "Game Boy ROM (.gb/.gbc)", {"Software", "OpenGL"}, 0, "brand_gb.tga", nullptr},
    {"gbc", "GAME BOY COLOR", QUI_LIST(kGbButtons), "pad_gbc.tga", nullptr, nullptr, 1, 2, nullptr, 0, 0, nullptr,
     0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0, kHomeGC, kSetVA, kConfig, QUI_LIST(kGbModels), QUI_LIST(kGbPat),
     "Game Boy Color ROM (.gbc/.gb)", {"Software", "OpenGL"}, 0, "brand_gbc.tga", nullptr},
    {"nds", "NINTENDO DS", QUI_LIST(kSnesButtons), "pad_nds.tga", nullptr, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0,
     0, 0, 0, 0, nullptr, 0, 0, nullptr, 0, kHomeNds, kSetVAI, kConfig, nullptr, 0, QUI_LIST(kNdsPat),
     "Nintendo DS ROM (.nds .srl)", {"Software", "OpenGL"}, 0, "brand_nds.tga", nullptr},
    {"smsgg", "MASTER SYSTEM", QUI_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0,
     0, 0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF, kHomeGC, kSetVAH, kConfig, nullptr, 0, nullptr, 0, nullptr,
     {"Software", "OpenGL"}, 0, nullptr, nullptr},
    {"vb", "VIRTUAL BOY", QUI_LIST(kSnesButtons), "pad.tga", nullptr, nullptr, 2, 0, nullptr, 0, 0, nullptr, 0, 0,
     0, 0, 0, nullptr, 0, 0, nullptr, 0x7FF, kHomeGC, kSetVAH, kConfig, nullptr, 0, nullptr, 0, nullptr,
     {"Software", "OpenGL"}, 0, nullptr, nullptr},
};

// Compares the whole id, case included, and returns the address of the row itself, not a copy. A
// null or unknown id gives null, which the caller has to handle.
const QuiConsoleProfile* qui_console_profile_by_id(const char* id) {
    if (!id) return nullptr;
    for (const QuiConsoleProfile& p : qui_profiles)
        if (strcmp(p.id, id) == 0) return &p;
    return nullptr;
}

const QuiConsoleProfile* qui_console_profile_find(const QuiHostDesc* desc) {
    if (!desc) return qui_console_profile_by_id("snes");
    // Display names in the order they are tried.
    static const struct {
        // Several names may lead to one id, as "FAMICOM" and "NINTENDO" both give "nes". The
        // display names in qui_profiles are not searched, so a new console needs an entry here as
        // well as a row there; an id without a row would make this lookup return null.
        const char* name;
        const char* id;
    } kNames[] = {{"PLAYSTATION", "psx"},
                  {"SUPER NINTENDO", "snes"},
                  {"NINTENDO 64", "n64"},
                  {"SEGA GENESIS", "genesis"},
                  {"GENESIS", "genesis"},
                  {"GAME BOY ADVANCE", "gba"},
                  {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
                  {"NINTENDO", "nes"},
                  {"FAMICOM", "nes"},
                  {"FAMICOM DISK SYSTEM", "nes"},
                  {"GAME BOY COLOR", "gbc"},
                  {"GAME BOY", "gb"},
                  {"NINTENDO DS", "nds"},
                  {"MASTER SYSTEM", "smsgg"},
                  {"VIRTUAL BOY", "vb"}};
    // The first entry that matches decides. A null name, or one that matches no entry, falls
    // through to the capability flags.
    if (desc->console_name)
        for (const auto& n : kNames)
            if (qui_str_equal_ci(desc->console_name, n.name)) return qui_console_profile_by_id(n.id);
    // An unknown console that asks for disc-console capabilities looks like psx.
    bool psx_like = desc->pad_kind_choice || desc->window_size_choice || desc->renderer_choice ||
                    desc->needs_bios || desc->supersampling_choice;
    // One flag is enough: an unknown console that sets only needs_bios gets psx, and one that sets
    // none gets snes. Both ids have a row, so this fallback is never null.
    return qui_console_profile_by_id(psx_like ? "psx" : "snes");
}
