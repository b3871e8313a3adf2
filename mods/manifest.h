// Mod package manifests: the records of one parsed manifest.toml, the value
// parsers and identifier rules of its line syntax, the parser with its
// validation, and the option value rule shared with the catalog.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum ModOptionType { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

struct ModTarget {
    std::string game_id;
    std::string rom_crc32;  // 8 lower-case hex digits
};

struct ModPluginRef {
    std::string id;
    std::string when_option;  // empty, or an option id of the same feature
    std::string when_value;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    std::string exclusive_group;
    std::vector<std::string> exclusive_groups;
    std::vector<std::string> requires_;  // "package/feature" (requires is a keyword)
    std::string migrate_from_option;    // "package/feature/option"
    bool default_enabled = false;
    bool experimental = false;
    bool camera_controls = false;
    std::vector<ModPluginRef> plugins;
};

struct ModOptionChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    ModOptionType type = MOD_OPTION_BOOLEAN;
    std::string default_ = "false";  // default is a keyword
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<ModOptionChoice> choices;
};

struct ModExternalRom {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;  // "raw", "n64" or "nes"
    std::string identity;
    std::vector<std::string> normalized_sha1;
    int64_t size = 0;
    bool required = true;
    bool shared = false;
};

struct ModHdPack {
    std::string feature;
    std::string directory;
    std::string patch;
    std::string patched_rom_crc32;
};

struct ModPackage {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path package_dir;  // set by the package scan
    std::vector<ModTarget> targets;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModExternalRom> external_roms;
    std::vector<ModHdPack> hd_packs;
};

void mod_package_init(ModPackage* package);
void mod_feature_init(ModFeature* feature);
void mod_option_init(ModOption* option);
void mod_external_rom_init(ModExternalRom* rom);

// Parses and validates one manifest; the first failure's message goes into
// the optional error text.
bool mod_manifest_parse(const std::filesystem::path& path, ModPackage* package, std::string* error);

// Value parsers over the raw text right of '='; false when the form is wrong.
bool mod_value_bool(const std::string& text, bool* out);
bool mod_value_int(const std::string& text, int64_t* out);
bool mod_value_string(const std::string& text, std::string* out);
bool mod_value_string_array(const std::string& text, std::vector<std::string>* out);
bool mod_field_set_string(const std::string& text, std::string* field);

std::string mod_trim(const std::string& text);
// Cuts a line at the first '#' outside a basic string.
std::string mod_strip_comment(const std::string& line);
bool mod_id_valid(const std::string& text);
bool mod_crc32_text_valid(const std::string& text);
bool mod_sha1_text_valid(const std::string& text);
std::vector<std::string> mod_ref_split(const std::string& text, size_t n);
bool mod_requires_valid(const std::vector<std::string>& list);
bool mod_rel_path_valid(const std::string& text);
bool mod_choices_incomplete(const std::vector<ModOptionChoice>& choices);

// The option value rule; on failure the message is the label and a reason.
bool mod_option_validate(const ModOption& option, const std::string& value, std::string* message);
