// Absolute paths through std::filesystem.
#include "platform/path.h"
#include <filesystem>
#include <system_error>

std::string plat_absolute_path(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return path;
    return abs.lexically_normal().string();
}
