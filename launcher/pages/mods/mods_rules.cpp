// Mods page rules: integer values, labels, searches, order, patterns and
// the author line's pieces.
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "mods/page.h"
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Turns option text into bounded integers, builds row labels, and searches, orders and cuts up
// text for the Mods page. The functions keep no state between calls and draw nothing; results
// depend only on the arguments. Both row searches pass their fields to one helper, which joins and
// folds them before looking for the search text.
std::string folded(std::string text) {
    // The cast matters for bytes above 127: tolower is undefined for negative values other than
    // EOF.
    for (char& c : text) c = (char)tolower((unsigned char)c);
    return text;
}

// The search occurs in the haystack's pieces joined by spaces, folded.
bool search_in(const char* search, const std::vector<const char*>& pieces) {
    // An empty search matches every row, so an unused search box hides nothing.
    if (!search || !search[0]) return true;
    std::string hay;
    bool first = true;
    for (const char* p : pieces) {
        // The space lets a search run across neighbouring fields: "pack demo" matches a name
        // ending in "pack" followed by the id "demo".
        if (!first) hay += ' ';
        hay += p ? p : "";
        first = false;
    }
    return folded(hay).find(folded(search)) != std::string::npos;
}

}  // namespace

int64_t qui_mod_int_value(const char* text, int64_t minimum, int64_t maximum) {
    int64_t v = 0;
    if (text && text[0]) {
        // strtoll sets errno on a range error but does not reset it on success, so an old ERANGE
        // would reject a good number.
        errno = 0;
        char* end = nullptr;
        long long parsed = strtoll(text, &end, 10);
        v = (errno == ERANGE || !end || *end || end == text) ? minimum : (int64_t)parsed;
    }
    // The minimum is applied last and wins if the bounds are crossed. Empty text with the range 5
    // to 10 starts as 0 and ends as 5.
    if (v > maximum) v = maximum;
    if (v < minimum) v = minimum;
    return v;
}

int64_t qui_mod_int_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    if (value > maximum) value = maximum;
    if (value < minimum) value = minimum;
    const uint64_t grid = step < 1 ? 1 : (uint64_t)step;
    // Unsigned subtraction, because the distance between two signed 64-bit values can exceed the
    // signed range. With minimum 3, step 5 and value 17 the offset is 14, the remainder 4 and the
    // result 13.
    const uint64_t offset = (uint64_t)value - (uint64_t)minimum;
    return (int64_t)((uint64_t)value - offset % grid);
}

bool qui_mods_has_features(const ModPageOps* ops) {
    return ops && ops->feature_count && ops->feature_row && ops->option_row && ops->set_feature_enabled &&
           ops->set_option;
}

std::string qui_mod_package_label(const ModPackageRow& row, bool package_mode) {
    std::string s = std::string(row.name) + "\n" + row.version;
    if (package_mode) s += row.enabled ? "  [enabled]" : "  [disabled]";
    return s;
}

std::string qui_mod_feature_label(const ModFeatureRow& row) {
    std::string s = std::string(row.feature_name) + "\n" + (row.package_name[0] ? row.package_name : row.package_id);
    if (row.version[0]) s += std::string("  ") + row.version;
    return s;
}

std::string qui_mods_banner_title(int n) {
    return std::to_string(n) + (n == 1 ? " mod package could not be loaded" : " mod packages could not be loaded");
}

bool qui_mod_package_matches(const char* search, const ModPackageRow* row) {
    if (!row) return false;
    return search_in(search, {row->name, row->id, row->author, row->description});
}

bool qui_mod_feature_matches(const char* search, const ModFeatureRow* row) {
    if (!row) return false;
    std::vector<const char*> hay = {row->feature_name, row->feature_id, row->group,    row->author,
                                    row->description,  row->package_name, row->package_id, row->status};
    // The maturity words join the searched text, so typing "exper" finds the features of maturity
    // 1.
    if (row->maturity == 1) hay.push_back("EXPERIMENTAL");
    if (row->maturity == 2) hay.push_back("DEVELOPER");
    return search_in(search, hay);
}

bool qui_mod_feature_less(const ModFeatureRow& a, const ModFeatureRow& b) {
    // The two ids come last to give features with the same group and name a fixed order. strcmp
    // compares bytes, so "Z" sorts before "a".
    const char* const left[] = {a.group, a.feature_name, a.package_id, a.feature_id};
    const char* const right[] = {b.group, b.feature_name, b.package_id, b.feature_id};
    for (size_t i = 0; i < 4; i++) {
        const int c = strcmp(left[i], right[i]);
        if (c != 0) return c < 0;
    }
    // Equal rows must give false, since the standard sorts require a strict ordering.
    return false;
}

std::vector<std::string> qui_mod_patterns_split(const char* text) {
    std::vector<std::string> out;
    std::string piece;
    for (const char* p = text ? text : "";; p++) {
        // The terminator ends a piece just as a comma does, so the last pattern is kept too.
        // "*.bin,,*.cue" gives two patterns; spaces around a comma stay in the pieces.
        if (*p == ',' || !*p) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (!*p) break;
        } else {
            piece += *p;
        }
    }
    return out;
}

bool qui_mod_resource_folder(const char* kind) {
    return kind && (strcmp(kind, "directory") == 0 || strcmp(kind, "folder") == 0);
}

std::vector<QuiAuthorPiece> qui_mod_author_pieces(const char* author, const ModAuthorLink* links, int link_count) {
    std::vector<QuiAuthorPiece> out;
    const std::string text = author ? author : "";
    if (link_count > 8) link_count = 8;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int best_link = -1;
        for (int i = 0; links && i < link_count; i++) {
            // An empty label would be found at once with length 0, and the outer loop would never
            // advance.
            if (!links[i].label[0] || !links[i].address[0]) continue;
            size_t found = text.find(links[i].label, at);
            if (found < best) {
                best = found;
                best_link = i;
            }
        }
        if (best_link < 0) break;
        if (best > at) out.push_back({text.substr(at, best - at), -1});
        out.push_back({links[best_link].label, best_link});
        // Continues behind the matched label, so links never overlap. For "by A, B" with "B" as
        // link 0 the pieces are "by A, " with -1 and "B" with 0.
        at = best + strlen(links[best_link].label);
    }
    if (at < text.size()) out.push_back({text.substr(at), -1});
    return out;
}
