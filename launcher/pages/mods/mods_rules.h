// This folder owns the Mods page (page 4): the page and its ROM patch box,
// the Installed packages and Features views, the mod option widgets, their
// shared drawing pieces, and the mods commit before PLAY.
//
// The Mods page's rules that need no drawing: integer option values, the
// row labels and searches, the feature order, the file patterns of a
// resource, the author line's pieces, and what a resource request carries.
// The page bodies (mods_page.cpp, mods_packages.cpp, mods_features.cpp,
// mods_options.cpp) draw with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct QuiModel;
struct ModAuthorLink;
struct ModFeatureRow;
struct ModPageOps;
struct ModPackageRow;

// An integer option's text as a value: base 10, a range error or trailing
// characters give the minimum, "" gives 0; then clamped to [minimum, maximum].
int64_t qui_mod_int_value(const char* text, int64_t minimum, int64_t maximum);
// Clamped to [minimum, maximum], then down onto the grid of step (at least
// 1) that starts at the minimum; exact over the whole 64-bit range.
int64_t qui_mod_int_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);

// The provider has all five feature operations (else it works per package).
bool qui_mods_has_features(const ModPageOps* ops);

// A package row's list text: "name\nversion", and in package mode
// "name\nversion  [enabled]" or "  [disabled]".
std::string qui_mod_package_label(const ModPackageRow& row, bool package_mode);
// A feature row's list text: name, then the package name (id when empty),
// two spaces and the version when there is one.
std::string qui_mod_feature_label(const ModFeatureRow& row);
// The load-error banner's title for n packages.
std::string qui_mods_banner_title(int n);

// A resource's patterns: the text split at commas, empty pieces dropped.
std::vector<std::string> qui_mod_patterns_split(const char* text);
// A resource of kind "directory" or "folder" asks for a folder.
bool qui_mod_resource_folder(const char* kind);

// One piece of the author line: text, drawn muted, or a link (link >= 0,
// the index into the row's links).
struct QuiAuthorPiece {
    std::string text;
    int link = -1;
};
// The author text cut at the earliest link names (links whose name and
// address are both non-empty; on equal positions the earlier link wins).
std::vector<QuiAuthorPiece> qui_mod_author_pieces(const char* author, const ModAuthorLink* links, int link_count);

// What a resource's file request carries to its completion.
struct QuiModResourceTarget {
    QuiModel* model = nullptr;
    const ModPageOps* ops = nullptr;
    std::string package, feature, resource, label;
};
