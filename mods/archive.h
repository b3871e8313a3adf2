// Package archives of the mod package manager: whole-file reading with the
// archive size limit, the ZIP central directory with its limits and entry
// name rule, extraction of stored and DEFLATE entries into a staging folder,
// and the CRC-32 that checks them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One central-directory entry; the name has backslashes turned into '/'.
struct ModZipEntry {
    std::string name;
    uint16_t method = 0;  // 0 stored, 8 DEFLATE
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
};

constexpr uint64_t kModArchiveLimit = 268435456;  // file size and expanded total
constexpr uint32_t kModZipMaxEntries = 4096;

// Reflected CRC-32 (polynomial 0xEDB88320), table built on first use.
const uint32_t* mod_crc32_table();
uint32_t mod_crc32(const uint8_t* data, size_t length);

// Errors are written into the optional error text; nothing is thrown.
bool mod_file_read_all(const std::filesystem::path& path, std::vector<uint8_t>* bytes, std::string* error);
bool mod_zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ModZipEntry>* entries,
                            std::string* error);
bool mod_zip_path_safe(const std::string& name);
// The name as it is joined to the staging folder: lexically normalised.
std::string mod_zip_normal_name(const std::string& name);
bool mod_pkg_extract(const std::vector<uint8_t>& archive, const std::vector<ModZipEntry>& entries,
                     const std::filesystem::path& staging, std::string* error);
