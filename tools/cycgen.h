// Native-code generator: game description, image identity, instruction-start
// discovery over (PRG page, CPU window) pairs and the C++ emitter of slices,
// tables, hook sites and the game descriptor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- game description (game.toml) ----

struct GenHookSite {
    std::string name;
    uint16_t address;
    int page;  // PRG 4 KB page holding the routine; -1 = find it
};

struct GenPair {
    int page;    // PRG 4 KB page
    int window;  // CPU window 0..7 ($8000 + window * $1000)
};

struct GenGame {
    std::string program_name;  // empty: no program (cycrun)
    std::string title;
    std::string seed_file;     // cycle_seed_file, resolved against the description's folder
    std::string capture_file;  // [game] cycle_capture_file
    std::string default_image;
    std::string fds_bios;
    std::string fds_hle;
    std::vector<GenPair> pairs;  // empty: find the pairs from the image
    std::vector<GenHookSite> sites;
};

// Reads a game description; false with a message on any error.
bool gen_game_read(const std::string& path, GenGame* out, std::string* err);
bool gen_game_parse(const std::string& text, const std::string& base_dir, GenGame* out, std::string* err);

// ---- image ----

struct GenImage {
    std::vector<uint8_t> prg;
    uint32_t pages = 0;  // PRG 4 KB pages
    uint32_t mapper = 0;
    uint32_t prg_digest = 0;
    uint32_t metadata_digest = 0;
    uint32_t target_crc32 = 0;  // CRC-32 of the file after its 16-byte header (mod catalog identity)
    std::string sha256;         // 64 lower-case hex digits of the same bytes (the launcher's check)
};

// The 60-byte metadata record the run checks (header fields as u32 LE).
struct GenMetadata {
    uint32_t prg_size, chr_size, prg_ram, prg_nvram, chr_ram, chr_nvram;
    uint32_t mapper, submapper, nes2, four_screen, vertical, battery, trainer, timing, console_type;
};
// FNV-1a of the record with the NES 2.0 flag and timing of the first
// candidate every run tries: (0, 0), or the header's own for mapper 71.
uint32_t gen_metadata_digest(GenMetadata m);

bool gen_file_read(const std::string& path, std::vector<uint8_t>* out, std::string* err);
// Mod catalog identity: CRC-32 of an iNES or FDS file after its 16-byte
// header, else of the whole file.
uint32_t gen_image_identity(const std::vector<uint8_t>& data);
// SHA-256 (64 lower-case hex digits) of the image past its header.
std::string gen_image_sha256(const std::vector<uint8_t>& data);
// The same identity through the machine's cartridge loader (size repair and
// ROM-database correction), as the run will see the image (tools/cycgen_ident.cpp,
// linked into cycgen and the generator's tests: it needs the machine).
bool gen_image_identity_from_loader(const std::vector<uint8_t>& file, GenImage* img, std::string* err);
uint32_t gen_fnv1a(const uint8_t* bytes, size_t length);
uint32_t gen_crc32(const uint8_t* bytes, size_t length);

// ---- seeds (seed file and miss log) ----

struct GenSeed {
    int page;  // -1: every translated page whose window holds the address
    uint16_t address;
};

// Parses seed/miss-log text: "4k:PP:AAAA [n]", "BB:AAAA [n]" (8 KB bank), "AAAA [n]";
// '#' lines and blank lines are skipped. Bad lines are reported and skipped.
void gen_seeds_parse(const std::string& text, uint32_t pages, std::vector<GenSeed>* out,
                     std::vector<std::string>* warnings);

// ---- 6502 decode ----

enum GenMode : uint8_t {
    M_IMP, M_ACC, M_IMM, M_ZP, M_ZX, M_ZY, M_AB, M_AX, M_AY, M_IX, M_IY, M_IN, M_REL
};

struct GenOpInfo {
    const char* name;  // mnemonic
    GenMode mode;
};

extern const GenOpInfo gen_ops[256];
int gen_op_length(uint8_t opcode);  // BRK counts 2, JAM 1
bool gen_op_is_jam(uint8_t opcode);

// ---- translation ----

struct GenWindowCode {
    GenPair pair;
    uint8_t starts[512];       // start bitmap over the 4 KB window
    bool edge_present[2];      // offsets $FFE, $FFF
    bool edge_straddles[2];
    std::vector<uint16_t> hook_checks;  // site addresses checked in this window
    bool slice_present[4];
    bool is_start(uint32_t offset) const { return (starts[offset >> 3] >> (offset & 7)) & 1; }
};

struct GenTranslation {
    std::vector<GenWindowCode> windows;  // in (page, window) order
    std::vector<uint32_t> site_crc;      // per game site
    std::vector<uint8_t> site_length;
};

// Windows per bank of the board (1, 2, 4 or 8), and the pairs where the
// image's mapper can show each page ("auto" mode).
int gen_bank_windows(uint32_t mapper);
std::vector<GenPair> gen_auto_pairs(const GenImage& img);

// Finds instruction starts from the vectors and the seeds and fills the
// translation (starts, edges, hook checks, site CRCs).
bool gen_translate(const GenImage& img, const GenGame& game, const std::vector<GenPair>& pairs,
                   const std::vector<GenSeed>& seeds, GenTranslation* out, std::string* err);

// ---- emission ----

struct GenEmitOptions {
    std::string out_dir;
    std::string prefix;       // symbol prefix; empty: the build's own tables
    bool descriptor = false;  // also write descriptor.cpp
    bool hook_table = true;   // write hook_sites (only without prefix)
    bool bucket_by_window = false;  // one file per CPU window instead of per pair
    std::vector<GenPair> unit_pairs;  // pairs whose file is written even without code
};

// Writes every generated file; returns false with a message on I/O errors.
// `files` receives the paths written (unchanged files are not rewritten).
bool gen_emit(const GenImage* img, const GenGame& game, const GenTranslation& tr,
              const GenEmitOptions& opt, std::vector<std::string>* files, std::string* err);

// The C++ text of one slice (for tests and the emitter).
std::string gen_slice_source(const GenImage& img, const GenWindowCode& w, int slice,
                             const std::string& fn_name);
std::string gen_slice_name(const std::string& prefix, const GenPair& p, int slice);
