// Test support for the mod package tests: a ZIP writer whose every field can
// be bent, raw DEFLATE through zlib (the test oracle), a DEFLATE bit writer
// for hand-made streams, and small file helpers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ZipItem {
    ZipItem(std::string n, Bytes d = {}, uint16_t m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
    std::string name;
    Bytes data;
    uint16_t method;
    uint16_t flags = 0;
    std::optional<Bytes> payload;  // bytes stored in place of the encoded data
    std::optional<uint32_t> crc32, compressed_size, uncompressed_size;
    uint16_t local_extra = 0, central_extra = 0;
};

Bytes zip_build(const std::vector<ZipItem>& items, const std::string& comment = "");
Bytes bytes_of(const std::string& text);
Bytes raw_deflate(const Bytes& data, int level = 6, int strategy = 0);
Bytes mixed_data(size_t size, uint32_t seed);  // text, runs and noise

// LSB-first bit writer; Huffman codes go most-significant bit first.
struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    int count = 0;
    void bits(uint32_t value, int n);
    void code(uint32_t code, int length);
    Bytes finish();
};

bool write_bytes(const std::filesystem::path& path, const Bytes& data);
Bytes read_bytes(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);
// Every regular file below root, relative path -> content.
std::vector<std::pair<std::string, Bytes>> tree_files(const std::filesystem::path& root);
