// HD packs: paths named by a package's manifest resolved inside the package
// folder (refusing links and missing components), the preparation of the
// committed pack at Play (asset walk with limits, IPS patch of the stock
// image, fingerprint) and the record a renderer reads afterwards.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ModPackage;
struct ModCatalog;
struct ModPlan;

constexpr const char* kModHdPackPlugin = "corvane.hd-pack";
constexpr size_t kModHdPackMaxFiles = 4096;
constexpr uint64_t kModHdPackMaxBytes = 268435456;
constexpr size_t kModHdPackMaxDirText = 512;

struct ModHdPackView {
    const char* directory = nullptr;
    const uint8_t* rom = nullptr;  // null without a patch
    uint32_t rom_size = 0;
    uint8_t fingerprint[20] = {};
};

struct ModHdPackPrepared {
    std::string directory;
    std::vector<uint8_t> rom;  // patched stock image without header and trainer
    ModHdPackView view;
};

bool mod_hdpack_asset_path(const ModPackage& package, const std::string& relative, std::filesystem::path* resolved,
                           std::string* error);
// True when the plan holds no HD pack plugin or the pack was prepared into
// the catalog; the stock ROM path may be empty.
bool mod_hdpack_prepare(ModCatalog& catalog, const ModPlan& plan, const std::string& stock_rom, std::string* error);
// Applies an IPS patch in place; the image never grows and nothing below the
// minimum offset changes.
bool mod_hdpack_ips_apply(const std::vector<uint8_t>& patch, std::vector<uint8_t>* rom, size_t min_offset,
                          std::string* error);
