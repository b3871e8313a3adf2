/*
 * Obtains the descriptors the launcher is given, for tests to build models from. For the NES, the
 * real launcher bridge is run once per image kind on a throwaway image and its descriptor is
 * copied into a record that owns its strings, keys, defaults and BIOS request; other consoles are
 * described directly. A descriptor is full of raw pointers, so bind() aims them at the record's
 * own members, and it must run after each copy or change of those members. Tests receive clones,
 * each with its own settings paths, and can alter them without touching the kept record.
 */
#include "support/launcher_descs.h"
#include "engine/descriptor.h"
#include "launcher/model_init.h"
#include "launcher/bridge/nes_bridge.h"
#include "support/temp_folder.h"
#include "window/settings.h"
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// An iNES image: 16 KB program, 8 KB character memory, mapper 0.
std::string make_cartridge(const std::string& dir) {
    std::vector<uint8_t> rom(16 + 16384 + 8192, 0);
    // The two bytes after the magic are the bank counts, one PRG and one CHR; the zeros after them
    // give mapper 0.
    memcpy(rom.data(), "NES\x1A\x01\x01", 6);
    std::string path = dir + "/Boltrunner.nes";
    write_bytes(path, rom);
    return path;
}

// An environment variable set for the visit and put back afterwards.
struct EnvSet {
    std::string name, old;
    bool had;
    // A null value removes the variable for the scope. Unset and empty are remembered apart
    // through had, so an empty variable comes back empty instead of vanishing.
    EnvSet(const char* n, const char* value) : name(n) {
        const char* o = getenv(n);
        had = o != nullptr;
        if (had) old = o;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvSet() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Copies what the bridge's descriptor points at into a record.
std::unique_ptr<LauncherDesc> capture(const QuiHostDesc& d) {
    auto r = std::make_unique<LauncherDesc>();
    r->desc = d;
    r->title = d.title ? d.title : "";
    // All three lists grow on each pass, with "" or 0 where the descriptor has no entry, so one
    // index serves them all.
    for (int i = 0; i < d.shortcut_count; i++) {
        r->shortcut_texts.push_back(d.shortcut_labels && d.shortcut_labels[i] ? d.shortcut_labels[i] : "");
        r->default_keys.push_back(d.shortcut_default_keys ? d.shortcut_default_keys[i] : 0);
        r->default_pads.push_back(d.shortcut_default_pads ? d.shortcut_default_pads[i] : 0);
    }
    if (d.defaults_block) {
        // Copied by value, so the record does not depend on how long the bridge's block lives;
        // has_defaults lets bind() tell an absent block from a zeroed one.
        r->defaults = *d.defaults_block;
        r->has_defaults = true;
    }
    if (d.bios_check_ctx) r->bios = *(const QuiBiosRequest*)d.bios_check_ctx;
    // Providers are the test's choice; the bridge's lobby identity is not.
    r->desc.netplay = nullptr;
    r->desc.lobby = 0;
    r->desc.mods_ops = nullptr;
    // So are its image check and what follows the chosen image.
    r->desc.image_check = nullptr;
    r->desc.game_changed = nullptr;
    // Until this call the descriptor still holds the source's pointers for title, shortcuts and
    // defaults.
    r->bind();
    return r;
}

std::unique_ptr<LauncherDesc> visit(bool disk) {
    // Declared first and so destroyed last: the folder outlives the environment settings and
    // everything below that uses its paths.
    TempFolder dir("launcher_desc");
    // SDL's dummy drivers let the launcher run without a display or a sound device.
    EnvSet video("SDL_VIDEODRIVER", "dummy"), audio("SDL_AUDIODRIVER", "dummy"),
        bounds("ZEP_FORCE_USABLE_BOUNDS", "2600x2000"), script("ZEP_SCRIPT", nullptr),
        smoke("ZEP_SMOKE_FRAMES", "1");
    auto settings = std::make_unique<CycSettings>();
    cyc_settings_defaults(settings.get());
    const std::string config = dir.file("config.ini");
    const std::string image = disk ? nes_test_disk_image(dir.file("Boltrunner.fds")) : make_cartridge(dir.path());
    const char* image_path = image.c_str();
    QuiBiosRequest bios{nullptr, nullptr, nullptr, 0};
    cyc_descriptor_use(nullptr);
    cyc_launcher_run(settings.get(), config.c_str(), nullptr, &image_path, disk ? 1 : 0, &bios, nullptr);
    // The descriptor is copied while the settings, paths and BIOS request passed to the run are
    // still alive.
    auto r = capture(*cyc_launcher_descriptor());
    // bind() sets this pointer again in each clone whose bios_check is set, aimed at the clone's
    // own request.
    r->desc.bios_check_ctx = nullptr;
    return r;
}

}  // namespace

std::string nes_test_disk_image(const std::string& path) {
    // One side behind a 16-byte header whose fifth byte is the side count. Only the side's opening
    // block code and signature are filled in; the rest stays zero.
    std::vector<uint8_t> disk(16 + 65500, 0);
    memcpy(disk.data(), "FDS\x1A\x01", 5);
    memcpy(disk.data() + 16, "\x01*NINTENDO-HVC*", 15);
    write_bytes(path, disk);
    return path;
}

void LauncherDesc::bind() {
    desc.title = title.c_str();
    desc.settings_path = settings_path.empty() ? nullptr : settings_path.c_str();
    desc.rom_cfg_path = rom_cfg_path.empty() ? nullptr : rom_cfg_path.c_str();
    desc.binds_path = binds_path.empty() ? nullptr : binds_path.c_str();
    // The pointer list is rebuilt from the strings each time, since after a copy it still points
    // into the record it was copied from. An empty list is passed as null.
    shortcut_labels.clear();
    for (const std::string& s : shortcut_texts) shortcut_labels.push_back(s.c_str());
    desc.shortcut_labels = shortcut_labels.empty() ? nullptr : shortcut_labels.data();
    desc.shortcut_default_keys = default_keys.empty() ? nullptr : default_keys.data();
    desc.shortcut_default_pads = default_pads.empty() ? nullptr : default_pads.data();
    desc.defaults_block = has_defaults ? &defaults : nullptr;
    if (desc.bios_check) desc.bios_check_ctx = &bios;
}

std::unique_ptr<LauncherDesc> LauncherDesc::clone(const std::string& dir) const {
    // The member-wise copy still points into this record until bind() runs on it below.
    auto r = std::make_unique<LauncherDesc>(*this);
    r->settings_path = dir + "/config.ini";
    r->rom_cfg_path = dir + "/rom.cfg";
    if (!binds_path.empty() || desc.binds_path) r->binds_path = dir + "/keybinds.ini";
    r->bind();
    return r;
}

std::unique_ptr<LauncherDesc> nes_cartridge_desc(const std::string& dir) {
    // The launcher is visited on the first call only; later calls clone the kept record, whatever
    // folder they ask for.
    static std::unique_ptr<LauncherDesc> once = visit(false);
    return once->clone(dir);
}

std::unique_ptr<LauncherDesc> nes_disk_desc(const std::string& dir) {
    static std::unique_ptr<LauncherDesc> once = visit(true);
    return once->clone(dir);
}

std::unique_ptr<LauncherDesc> platform_desc(const char* console, const std::string& dir) {
    QuiHostDesc d{};
    // Null tells the caller that the console is not described. Nothing is kept between calls here,
    // unlike with the two NES descriptors.
    if (!cyc_launcher_platform_describe(console, &d)) return nullptr;
    d.title = "Boltrunner";
    auto r = capture(d);
    return r->clone(dir);
}

std::unique_ptr<QuiModel> model_for(const QuiHostDesc& desc, const QuiSettingsBlock* block, const char* game) {
    auto m = std::make_unique<QuiModel>();
    // Callers may pass null for block or game: an all-zero settings block and an empty string take
    // their place.
    QuiSettingsBlock empty{};
    qui_model_init(m.get(), block ? block : &empty, &desc, game ? game : "");
    return m;
}
