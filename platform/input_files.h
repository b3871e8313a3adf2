// The input files a run opened, by device and inode, so that none of the
// run's outputs replaces one of them (a screenshot over the disk BIOS, a
// save state over the running image), whatever name or link reaches it.
#pragma once
#include <cstdio>

// Notes the file open on f (or named by path) as an input, with a short
// description of its role ("the ROM image", "--input"). The role must
// outlive the run (a string literal). A file that cannot be examined is
// not noted.
void plat_inputs_note(FILE* f, const char* role);
void plat_inputs_note_path(const char* path, const char* role);
// The role of the noted input that path names, or null when it names none
// (or does not exist yet).
const char* plat_inputs_match(const char* path);
// Forgets every noted input (a new run starts).
void plat_inputs_clear();
