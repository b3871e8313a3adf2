// Package archives: reading, the ZIP central directory and extraction.
#include "mods/archive.h"
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include "mods/inflate.h"
#include "mods/text.h"
#include "platform/fs.h"
#include "platform/log_text.h"

namespace fs = std::filesystem;

namespace {

// Turns a package file into a folder of checked files in three steps that the caller runs in
// order. The file is read whole into memory, its central directory is parsed into entries, and
// those entries are then unpacked from the same bytes, since they hold offsets into them. Names,
// counts and sizes are checked while parsing, so a bad directory is refused before anything is
// written. Extraction repeats the name check and tests each payload's bounds and CRC. Failures end
// the step at once with a text in error.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
// The archive comment that follows the end record has a 16-bit length, so the record starts at
// most 22 + 65535 = 65557 bytes before the end of the file.
constexpr size_t kEndSearchWindow = kEndSize + 65535;
constexpr size_t kMaxNameLength = 512;

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// False with errno kept for the message.
bool write_file(const fs::path& path, const uint8_t* data, size_t length) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = length == 0 || fwrite(data, 1, length, f) == length;
    // Saved before fclose, which may change errno and hide the cause of a failed write.
    int e = ok ? 0 : errno;
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close
    // after every fwrite succeeded.
    if (fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    errno = e;
    return ok;
}

// An entry name shown in a message, control bytes escaped.
std::string printable_name(const std::string& name) { return plat_log_string(name); }

// Valid UTF-8 with no control byte: what a file name from an archive may hold.
bool plain_utf8(const std::string& name) {
    const auto* p = (const unsigned char*)name.data();
    const auto* end = p + name.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x20 || c == 0x7f) return false;
        // The lead byte gives the number of continuation bytes; -1 marks a byte that cannot start
        // a character, such as a stray 0x80.
        int more = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        // A character needs more + 1 bytes, so this also stops the loop below from reading past
        // the end of a cut-off name.
        if (more < 0 || end - p <= more) return false;
        unsigned code = more == 0 ? c : more == 1 ? c & 0x1f : more == 2 ? c & 0x0f : c & 0x07;
        for (int i = 1; i <= more; i++) {
            if ((p[i] & 0xc0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3f);
        }
        // Overlong forms, surrogates, past U+10FFFF and C1 controls.
        static const unsigned kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // kLeast is the smallest code that needs each length: C0 AF decodes to 0x2F, below the
        // 0x80 of a two-byte form, and is refused.
        if (code < kLeast[more] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return false;
        if (code >= 0x80 && code < 0xa0) return false;
        p += more + 1;
    }
    return true;
}

}  // namespace

bool mod_file_read_all(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
    // A FIFO or device would block or never end: only regular files are read.
    FILE* f = plat_open_regular(path.c_str());
    if (!f) {
        if (errno == EISDIR || errno == ENODEV) return mod_fail(error, "cannot open " + path.string() + ": not a regular file");
        return mod_fail(error, "cannot open " + path.string() + ": " + plat_error_text(errno));
    }
    struct stat st;
    long long size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : -1;
    // A file of exactly kModArchiveLimit bytes still passes.
    if (size < 0 || (uint64_t)size > kModArchiveLimit) {
        fclose(f);
        return mod_fail(error, "archive is too large");
    }
    // Appended as read, so the buffer is never zero-filled first.
    bytes->clear();
    bytes->reserve((size_t)size);
    uint8_t chunk[65536];
    size_t n;
    // The size taken at opening is the cap: for 70000 bytes the first pass adds 65536 and the
    // second at most 4464, even if the file has grown. A file that has shrunk ends the loop early
    // and fails the size comparison below.
    while (bytes->size() < (size_t)size && (n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + std::min(n, (size_t)size - bytes->size()));
    fclose(f);
    if (bytes->size() != (size_t)size) return mod_fail(error, "cannot read " + path.string());
    return true;
}

std::string mod_zip_normal_name(const std::string& name) {
    // Both the repeat check and extraction use this form, so "a/./b" and "a//b" count as one name,
    // "a/b", just as they would land on one file.
    return fs::path(name).lexically_normal().generic_string();
}

bool mod_zip_path_safe(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (!plain_utf8(name)) return false;  // ESC, line ends, zero bytes or broken UTF-8
    if (name[0] == '/' || name[0] == '\\') return false;
    // Setting bit 0x20 folds upper case to lower, so "C:" and "c:" are both refused as drive
    // prefixes.
    if (name.size() >= 2 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
    if (name.find('\\') != std::string::npos) return false;
    fs::path normal = fs::path(name).lexically_normal();
    // Normalising first lets "a/../b" pass as "b", while "../b" keeps its ".." and fails. A
    // trailing slash leaves an empty last part, which also fails, so callers strip the slash of a
    // folder name beforehand.
    for (const fs::path& part : normal) {
        const std::string& s = part.native();
        if (s.empty() || s == "." || s == "..") return false;
    }
    return true;
}

bool mod_zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ModZipEntry>* entries,
                            std::string* error) {
    const size_t size = archive.size();
    const uint8_t* data = archive.data();
    if (size < kEndSize) return mod_fail(error, "not a ZIP archive");

    // The end record nearest the end of the file, within the comment window.
    size_t lowest = size > kEndSearchWindow ? size - kEndSearchWindow : 0;
    size_t end_at = SIZE_MAX;
    // Tests size - 22 first and lowest last; the decrement inside the condition keeps the unsigned
    // index from wrapping when lowest is 0.
    for (size_t at = size - kEndSize + 1; at-- > lowest;) {
        if (le32(data + at) == kEndSignature) {
            end_at = at;
            break;
        }
    }
    if (end_at == SIZE_MAX) return mod_fail(error, "ZIP end record is missing");

    uint32_t count = le16(data + end_at + 10);
    uint64_t dir_size = le32(data + end_at + 12);
    uint64_t dir_offset = le32(data + end_at + 16);
    // Both fields are widened to 64 bits, so their sum cannot wrap. Passing this test also means
    // dir_offset is at most size, which the subtraction from size in the loop relies on.
    if (count > kModZipMaxEntries || dir_offset + dir_size > size) {
        // A ZIP64 archive marks these fields and keeps the real ones elsewhere.
        bool zip64 = count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF ||
                     (end_at >= kZip64LocatorSize && le32(data + end_at - kZip64LocatorSize) == kZip64LocatorSignature);
        return mod_fail(error, zip64 ? "ZIP64 archives are not supported" : "ZIP central directory is invalid");
    }

    uint64_t expanded = 0;
    size_t cursor = (size_t)dir_offset;
    std::unordered_map<std::string, bool> names;  // normalised name -> is a folder
    for (uint32_t i = 0; i < count; i++) {
        if (size - cursor < kCentralSize || le32(data + cursor) != kCentralSignature)
            return mod_fail(error, "ZIP entry record is invalid");
        const uint8_t* h = data + cursor;
        uint16_t flags = le16(h + 8);
        ModZipEntry e;
        e.method = le16(h + 10);
        if (flags & 1) return mod_fail(error, "encrypted ZIP entries are not supported");
        if (e.method != 0 && e.method != 8) {
            // The name length is not yet checked against the file here, so the text shown is cut
            // to the bytes that remain.
            size_t shown = std::min<size_t>(le16(h + 28), size - cursor - kCentralSize);
            return mod_fail(error, "ZIP compression method " + std::to_string(e.method) + " of " +
                                       std::string((const char*)h + kCentralSize, shown) + " is not supported");
        }
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.uncompressed_size = le32(h + 24);
        size_t name_length = le16(h + 28), extra_length = le16(h + 30), comment_length = le16(h + 32);
        e.local_header_offset = le32(h + 42);
        // Keeps the cursor within the archive after it advances, so size - cursor stays valid for
        // the next record.
        if ((uint64_t)cursor + kCentralSize + name_length + extra_length + comment_length > size)
            return mod_fail(error, "ZIP entry name is truncated");
        e.name.assign((const char*)h + kCentralSize, name_length);
        // Done before the path check, which refuses any backslash: "dir\file" becomes "dir/file"
        // and passes, and "\file" becomes "/file" and fails.
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        std::string checked = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!mod_zip_path_safe(checked)) {
            // What some archivers write when asked to pack the folder ".".
            if (checked == ".") return mod_fail(error, "the archive must hold manifest.toml at its root, not under \"./\"");
            return mod_fail(error, "unsafe ZIP path: " + printable_name(e.name));
        }
        // Extraction writes in directory order, so a repeated file name would
        // silently replace the one listed first; folders may repeat.
        auto [seen, fresh] = names.emplace(mod_zip_normal_name(checked), e.is_directory);
        // Only folder with folder may repeat; a file and a folder of the same name fail in either
        // order.
        if (!fresh && !(seen->second && e.is_directory)) return mod_fail(error, "ZIP entry name is repeated: " + e.name);
        // Uses the declared sizes, so an oversized package is refused before any entry is
        // inflated.
        expanded += e.uncompressed_size;
        if (expanded > kModArchiveLimit) return mod_fail(error, "expanded archive exceeds the size limit");
        // Entries are appended without clearing the vector, and those already added remain when a
        // later record fails.
        entries->push_back(std::move(e));
        cursor += kCentralSize + name_length + extra_length + comment_length;
    }
    return true;
}

bool mod_pkg_extract(const std::vector<uint8_t>& archive, const std::vector<ModZipEntry>& entries,
                     const fs::path& staging, std::string* error) {
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return mod_fail(error, "cannot create staging directory: " + ec.message());

    const size_t size = archive.size();
    const uint8_t* data = archive.data();
    // Shared by the DEFLATE entries of the loop, so its contents last only until the next one is
    // inflated.
    std::vector<uint8_t> inflated;
    for (const ModZipEntry& e : entries) {
        // Only the normalised name is joined, so no entry leaves the folder.
        std::string name = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!mod_zip_path_safe(name)) return mod_fail(error, "unsafe ZIP path: " + printable_name(e.name));
        fs::path target = staging / mod_zip_normal_name(name);
        if (e.is_directory) {
            // Succeeds when the folder exists already, which repeated folder entries and earlier
            // files inside it depend on.
            fs::create_directories(target, ec);
            if (ec) return mod_fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        uint64_t at = e.local_header_offset;
        if (at + kLocalSize > size || le32(data + at) != kLocalSignature)
            return mod_fail(error, "ZIP local entry is invalid");
        // The name and extra lengths are read from the local header, because its extra field may
        // differ in length from the central one. With lengths 5 and 0, the payload starts 35 bytes
        // after the header.
        uint64_t start = at + kLocalSize + le16(data + at + 26) + le16(data + at + 28);
        if (start + e.compressed_size > size) return mod_fail(error, "ZIP entry payload is invalid");
        const uint8_t* payload = data + start;
        const uint8_t* bytes;
        if (e.method == 8) {
            if (!mod_inflate(payload, e.compressed_size, e.uncompressed_size, &inflated))
                return mod_fail(error, "cannot inflate ZIP entry: " + e.name);
            bytes = inflated.data();
        } else {
            // Stored bytes are used in place, and the checksum and write below take
            // uncompressed_size bytes, while only compressed_size was checked against the archive.
            if (e.compressed_size != e.uncompressed_size)
                return mod_fail(error, "stored ZIP entry has inconsistent size");
            bytes = payload;
        }
        // Checked before the file is created, so an entry with a wrong checksum is not written;
        // files of earlier entries stay in staging.
        if (mod_crc32(bytes, e.uncompressed_size) != e.crc32)
            return mod_fail(error, "ZIP entry checksum failed: " + e.name);
        // An archive need not list its folders, so "a/b.txt" may arrive with no entry for "a/".
        fs::create_directories(target.parent_path(), ec);
        if (ec) return mod_fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_file(target, bytes, e.uncompressed_size))
            return mod_fail(error, "cannot extract archive entry: " + printable_name(e.name) + ": " + plat_error_text(errno));
    }
    return true;
}
