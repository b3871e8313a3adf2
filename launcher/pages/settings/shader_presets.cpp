// Shader presets: the scan of assets/shaders and the Shader row's rules.
#include "launcher/pages/settings/shader_presets.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Scans the preset folder for shader files, names them, and decides when a stored path means a
// preset and in which form a preset is stored. A load scans the current folder and replaces the
// whole list, which is handed out by reference, so elements taken from it do not survive the next
// load. An override of the folder shows in the list from the next load on.
std::string g_override;
std::vector<QuiShaderPreset> g_presets;

// The path of full inside a base already in weakly canonical form; empty
// when the file's form fails or no relative path exists.
fs::path inside_canonical(const fs::path& base, const fs::path& full) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(full, ec);
    // The comparison is purely textual, hence the canonical forms on both sides. A file outside
    // the base gives a path with "..", not an empty one: base /a/b and file /a/c.glsl give
    // ../c.glsl.
    return ec ? fs::path() : f.lexically_relative(base);
}

fs::path inside(const fs::path& base, const fs::path& full) {
    std::error_code ec;
    const fs::path b = fs::weakly_canonical(base, ec);
    return ec ? fs::path() : inside_canonical(b, full);
}

}  // namespace

bool qui_shader_extension_ok(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return ext == ".glsl" || ext == ".glslp";
}

bool qui_shader_hidden(const fs::path& relative) {
    // Directories count too, so _lib/blur.glsl is hidden. Pass a relative path, or a dot folder
    // above the base would hide everything.
    for (const fs::path& part : relative) {
        const std::string s = part.string();
        if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
    }
    return false;
}

std::string qui_shader_preset_name(const fs::path& relative) {
    // The generic form has "/" on every platform: crt/scan-lines.glslp becomes "crt scan lines"
    // and then "Crt Scan Lines".
    std::string name = fs::path(relative).replace_extension().generic_string();
    for (char& c : name)
        if (c == '-' || c == '_' || c == '/') c = ' ';
    for (size_t i = 0; i < name.size(); i++)
        if ((i == 0 || name[i - 1] == ' ') && name[i] >= 'a' && name[i] <= 'z') name[i] = (char)(name[i] - 'a' + 'A');
    return name;
}

std::vector<QuiShaderPreset> qui_shader_scan(const std::string& folder) {
    std::vector<QuiShaderPreset> out;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec) || ec) return {};
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return {};  // no file could be made relative
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code lets one unreadable entry be skipped without ending the walk.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec || !qui_shader_extension_ok(it->path())) continue;
        const fs::path rel = inside_canonical(base, it->path());
        // Links are resolved by now, so one leading out of the folder starts with ".." and is
        // dropped as hidden.
        if (rel.empty() || qui_shader_hidden(rel)) continue;
        out.push_back({qui_shader_preset_name(rel), it->path().string()});
    }
    // A walk that broke off gives an empty list instead of a partial one.
    if (ec) return {};
    std::sort(out.begin(), out.end(),
              [](const QuiShaderPreset& a, const QuiShaderPreset& b) { return a.name < b.name; });
    return out;
}

const std::string& qui_shader_folder() {
    static const std::string resolved = qui_path_resolve("assets/shaders");
    return g_override.empty() ? resolved : g_override;
}

void qui_shader_folder_override(const char* folder) { g_override = folder ? folder : ""; }

void qui_shader_list_load() { g_presets = qui_shader_scan(qui_shader_folder()); }

const std::vector<QuiShaderPreset>& qui_shader_presets() { return g_presets; }

bool qui_shader_same_file(const char* stored, const std::string& preset_path) {
    if (!stored || !*stored) return false;
    std::error_code ec;
    // Compares the files themselves, so different spellings of one path match; a relative path is
    // taken from the working folder here.
    if (fs::equivalent(stored, preset_path, ec) && !ec) return true;
    // The row asks once per preset every frame: the last resolution is kept.
    static std::string last_stored, last_resolved;
    if (last_stored != stored) {
        last_stored = stored;
        last_resolved = qui_path_resolve(stored);
    }
    // Resolving changed nothing, so a second comparison would repeat the first.
    if (last_resolved == stored) return false;
    ec.clear();
    return fs::equivalent(last_resolved, preset_path, ec) && !ec;
}

std::string qui_shader_stored_path(const QuiModel* m, const std::string& preset_path) {
    fs::path rel;
    if (m && m->snes) {
        rel = inside(qui_shader_folder(), preset_path);
        if (!rel.empty()) rel = fs::path("assets/shaders") / rel;
    } else {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        if (!ec) rel = inside(cwd, preset_path);
    }
    // A preset outside the working folder is stored with "..": from /games/bin,
    // /games/assets/shaders/a.glsl becomes ../assets/shaders/a.glsl.
    return rel.empty() ? preset_path : rel.generic_string();
}
