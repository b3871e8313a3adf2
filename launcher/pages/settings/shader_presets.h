// Shader presets of the settings page: the GLSL files under assets/shaders
// (resolved once per run), listed by a readable name, and the rules the
// Shader row applies to them (which files count, which are hidden, when a
// stored path is a preset, and how a chosen preset is stored).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct QuiModel;

struct QuiShaderPreset {
    std::string name;  // "Crt Lottes" for crt-lottes.glslp
    std::string path;  // full path as found under the folder
};

// The extension, lower-cased, is ".glsl" or ".glslp".
bool qui_shader_extension_ok(const std::filesystem::path& file);
// A component of the relative path begins with "_" or ".".
bool qui_shader_hidden(const std::filesystem::path& relative);
// The relative path without its extension, "-", "_" and "/" as blanks, each
// word's first character upper-cased.
std::string qui_shader_preset_name(const std::filesystem::path& relative);
// The presets under folder sorted by name byte by byte; empty when the
// folder is missing or cannot be walked.
std::vector<QuiShaderPreset> qui_shader_scan(const std::string& folder);

// assets/shaders beside the program, resolved on first use; tests put
// another folder in its place (null or empty: back to the resolved one).
const std::string& qui_shader_folder();
void qui_shader_folder_override(const char* folder);
// The list qui_shader_list_load built last.
const std::vector<QuiShaderPreset>& qui_shader_presets();

// The stored path names the preset's file (as stored, then resolved
// against the program's folder); an empty stored path matches nothing.
bool qui_shader_same_file(const char* stored, const std::string& preset_path);
// What choosing the preset stores: "assets/shaders/" and the path inside
// the folder for the SUPER NINTENDO host, else the path relative to the
// working folder; the full path when either cannot be worked out.
std::string qui_shader_stored_path(const QuiModel* m, const std::string& preset_path);
