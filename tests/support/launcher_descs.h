// Platform descriptors for the page tests, with the texts and tables they
// point at: the NES cartridge and disk-image descriptors of a real bridge
// visit (run once per process on SDL's dummy driver, one frame), and the
// descriptors of the other consoles from the bridge's console table. The
// paths a page may write (settings, rom.cfg, key bindings) lie in the
// folder given; the netplay and mods providers are left empty for the test
// to attach (launcher_providers.h).
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "launcher/model.h"

struct LauncherDesc {
    QuiHostDesc desc{};
    // What desc points at.
    std::string title, settings_path, rom_cfg_path, binds_path;
    std::vector<std::string> shortcut_texts;
    std::vector<const char*> shortcut_labels;
    std::vector<int32_t> default_keys, default_pads;
    QuiSettingsBlock defaults{};
    bool has_defaults = false;
    QuiBiosRequest bios{};

    // A copy whose pointers lead into the copy, with its paths in dir.
    std::unique_ptr<LauncherDesc> clone(const std::string& dir) const;
    // Points desc's fields at this record's members.
    void bind();
};

// The descriptor of a visit with a cartridge image (title "Boltrunner").
std::unique_ptr<LauncherDesc> nes_cartridge_desc(const std::string& dir);
// The descriptor of a visit with a disk image (disk program, BIOS request).
std::unique_ptr<LauncherDesc> nes_disk_desc(const std::string& dir);
// "psx", "n64", "gba", "snes" (any name the bridge knows), title
// "Boltrunner"; null for an unknown console.
std::unique_ptr<LauncherDesc> platform_desc(const char* console, const std::string& dir);

// Writes a one-side disk image (header and disk info block only) at path;
// returns the path.
std::string nes_test_disk_image(const std::string& path);

// A model built from the descriptor as a visit builds it (zeroed settings
// block unless one is given).
std::unique_ptr<QuiModel> model_for(const QuiHostDesc& desc, const QuiSettingsBlock* block = nullptr,
                                    const char* game = "");
