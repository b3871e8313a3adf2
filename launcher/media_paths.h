// Media path files of the launcher (rom.cfg, disc.cfg, bios.cfg), the disc
// set and its identity, the host's port and memory-card queries, and the
// file helpers the launcher shares.
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiHostDesc;
struct QuiModel;

// The executable's folder (no trailing '/'); 1 when known.
int qui_exe_dir(char* out, size_t size);
// Test seam: a folder that qui_exe_dir reports instead; null restores the real one.
void qui_exe_dir_override(const char* dir);

// 1 with a remembered game path in out when no path is given (a given one
// stands, also when it does not open) and one of rom.cfg (the host's or the plain name) or disc.cfg names a file
// that does; 0 otherwise.
int qui_media_cfg_find(const QuiHostDesc* desc, const char* given, char* out, size_t size);
// 1 when the first line of the file (also looked up in the executable's
// folder for a plain name) names a file that opens; the path goes to out.
int qui_media_cfg_read(const char* name, char* out, size_t size);
// Writes "<text>\n" to folder/name (or name alone without a folder),
// replacing the file; an empty or null text removes it. False with errno set
// when that fails; the old file stays then.
bool qui_media_cfg_write(const char* folder, const char* name, const char* text);
// Writes the three path files (unless the host keeps its media files) and
// hands the game, discs and BIOS to the host's store callback. A file that
// cannot be written is named on standard error with the reason.
void qui_media_cfg_save_all(QuiModel* m);
// At the end of a visit: remembers a verified cartridge (any image that
// opens when the host lists no digest) in the host's rom.cfg; a failed
// write is named on standard error.
void qui_rom_cfg_store(QuiModel* m);

// Whole file in a new malloc'd buffer (at least one byte; free it).
bool qui_read_file(const char* path, uint8_t** data, size_t* size);
// Copies in 8,192-byte pieces to a temporary file, then replaces the
// destination; a failure leaves the destination as it was.
bool qui_file_copy(const char* from, const char* to);
// Same path, or the same file name without its extension ignoring ASCII
// case; empty names are never equal.
bool qui_same_media_name(const char* a, const char* b);
bool qui_path_is_sbi(const char* path);

void qui_disc_current_sync(QuiModel* m);
void qui_disc_identity_refresh(QuiModel* m);
void qui_port_refresh(QuiModel* m, int port);
void qui_memcard_refresh(QuiModel* m, int card);
void qui_renderer_name_store(QuiModel* m);

// Text after the last '/' or '\\'.
const char* qui_path_file_name(const char* path);
bool qui_file_opens(const char* path);
