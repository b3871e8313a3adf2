// Multi-disc sets: the disc-set queries of the pages, finding the other
// discs beside a located one, and renumbering a disc file name.
#pragma once
#include <cstddef>

struct QuiModel;

int qui_disc_count(const QuiModel* m);
int qui_disc_number(const QuiModel* m, int i);
const char* qui_disc_label(QuiModel* m, int i);
const char* qui_disc_path(const QuiModel* m, int i);
const char* qui_disc_file_name(const QuiModel* m, int i);
bool qui_disc_present(const QuiModel* m, int i);
int qui_disc_current(const QuiModel* m);
int qui_discs_located(const QuiModel* m);
// Locates missing discs by renaming a present one's "disc N" / "cd N"
// token; returns how many were found.
int qui_discs_find_siblings(QuiModel* m);
// Replaces word (+ space) + from by the same word and separator + to,
// wherever the next character is not a digit; the word ignoring case.
// Returns the replacements, 0 when the output would not fit.
int qui_disc_name_renumber(const char* source, const char* word, int space, int from, int to, char* out,
                           size_t size);
