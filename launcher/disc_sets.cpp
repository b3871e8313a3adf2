// Disc-set queries and sibling discs.
#include "launcher/disc_sets.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/shell/game_select.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

// Answers questions about the discs in a set, addressed by zero-based index, from the host's
// entries in desc.discs and the paths in disc_located. The per-disc queries pass through this
// test, which stops at eight entries and turns a null model or a bad index into an empty answer.
// The sibling search builds on them: it takes the path of a disc that opens, renumbers it, and
// records the result for a missing disc if that file opens too.
bool in_set(const QuiModel* m, int i) { return m && m->desc.discs && i >= 0 && i < m->disc_count && i < 8; }

}  // namespace

int qui_disc_count(const QuiModel* m) { return m ? m->disc_count : 0; }

int qui_disc_number(const QuiModel* m, int i) {
    if (!in_set(m, i)) return 0;
    int n = m->desc.discs[i].number;
    // An entry without a number counts by position: index 2 with number 0 is disc 3.
    return n < 1 ? i + 1 : n;
}

const char* qui_disc_label(QuiModel* m, int i) {
    if (!in_set(m, i)) return "";
    const char* name = m->desc.discs[i].name;
    if (name && *name) return name;
    // The made-up label lives in the model, so the returned pointer stays usable after the call;
    // this is why the model is not const here.
    snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", qui_disc_number(m, i));
    return m->disc_label[i];
}

const char* qui_disc_path(const QuiModel* m, int i) {
    if (!in_set(m, i)) return "";
    // A located path wins over the host's default, and the result is never null.
    if (m->disc_located[i][0]) return m->disc_located[i];
    const char* d = m->desc.discs[i].default_path;
    return d ? d : "";
}

const char* qui_disc_file_name(const QuiModel* m, int i) {
    if (!in_set(m, i) || !m->desc.discs[i].default_path) return "";
    return qui_path_file_name(m->desc.discs[i].default_path);
}

bool qui_disc_present(const QuiModel* m, int i) { return in_set(m, i) && qui_file_opens(qui_disc_path(m, i)); }

int qui_disc_current(const QuiModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    int c = m->disc_current;
    // A stale index is clamped into the set: with three discs, 7 gives 2 and -4 gives 0.
    return c < 0 ? 0 : c >= m->disc_count ? m->disc_count - 1 : c;
}

int qui_discs_located(const QuiModel* m) {
    int n = 0;
    for (int i = 0; m && i < m->disc_count && i < 8; i++)
        if (qui_disc_present(m, i)) n++;
    return n;
}

int qui_disc_name_renumber(const char* source, const char* word, int space, int from, int to, char* out,
                           size_t size) {
    if (!source || !word || !out || !size) return 0;
    char number[16];
    snprintf(number, sizeof number, "%d", from);
    const size_t wlen = strlen(word), nlen = strlen(number);
    std::string result;
    int count = 0;
    for (size_t i = 0; source[i];) {
        const char* s = source + i;
        bool match = wlen && strncasecmp(s, word, wlen) == 0;
        size_t at = wlen;
        if (match && space) match = s[at++] == ' ';
        // The digit test keeps disc 1 from matching inside "Disc 10".
        if (match) match = strncmp(s + at, number, nlen) == 0 && !isdigit((unsigned char)s[at + nlen]);
        if (match) {
            // Copies the word and separator from the source, so "Disc 1" becomes "Disc 2" with its
            // capital kept.
            result.append(s, at);
            result += std::to_string(to);
            i += at + nlen;
            count++;
        } else {
            result += source[i++];
        }
    }
    // Too small a buffer leaves out untouched; a fitting result is written even when nothing
    // matched, as a plain copy of source.
    if (result.size() + 1 > size) return 0;
    memcpy(out, result.c_str(), result.size() + 1);
    return count;
}

int qui_discs_find_siblings(QuiModel* m) {
    if (!m || m->disc_count < 2) return 0;
    static const char* const kWords[2] = {"disc", "cd"};
    int found = 0;
    for (int i = 0; i < m->disc_count && i < 8; i++) {
        if (!qui_disc_present(m, i)) continue;
        const std::string from_path = qui_disc_path(m, i);
        for (int j = 0; j < m->disc_count && j < 8; j++) {
            // Equal numbers would renumber the path to itself.
            if (j == i || qui_disc_present(m, j) || qui_disc_number(m, j) == qui_disc_number(m, i)) continue;
            bool located = false;
            // Tries "disc 1", "disc1", "cd 1", "cd1" in that order and stops at the first file
            // that opens. The whole path is renumbered, folders included.
            for (int w = 0; w < 2 && !located; w++)
                for (int space = 1; space >= 0 && !located; space--) {
                    char out[QUI_PATH];
                    if (!qui_disc_name_renumber(from_path.c_str(), kWords[w], space, qui_disc_number(m, i),
                                                qui_disc_number(m, j), out, sizeof out) ||
                        !out[0] || !qui_file_opens(out))
                        continue;
                    qui_disc_path_set(m, j, out);
                    located = true;
                    found++;
                }
        }
    }
    return found;
}
