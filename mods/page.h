// The Mods page provider handed to the launcher: the 31-slot ModPageOps table
// and the fixed-size row records its slots fill. Text fields hold a
// NUL-terminated text cut to size - 1; integers are 32-bit unless stated.
#pragma once
#include <cstdint>

// The rows embed eight of these; author_link_count says how many are in use.
struct ModAuthorLink {
    char label[64];
    char address[256];
};

// One package in its selected version. mod_page_package_row zeroes the record first, so fields it
// does not fill, such as author_links and the source texts, read as empty or 0.
struct ModPackageRow {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    ModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_address[256];
    char status[256];
    // 1 when at least one feature of the package is on, but forced to 0 for a package that
    // mod_page_misfit turns down.
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
    int32_t needs_attention;
};

// selected marks the version in use. removable is 0 only when that version has an enabled feature,
// the same condition under which mod_page_remove_version refuses.
struct ModVersionRow {
    char version[32];
    int32_t selected;
    int32_t removable;
};

// package_id and feature_id together are the key that the editing slots take back, so both have to
// arrive uncut.
struct ModFeatureRow {
    char feature_id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char feature_name[128];
    char author[96];
    ModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_label[128];
    char source_address[256];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t camera_controls;
    int32_t developer_only;
    // mod_page_feature_row writes 1 for an experimental feature and otherwise leaves 0.
    int32_t maturity;  // 1 experimental, 2 developer
};

// value and default_value are text for each type; an integer option travels as its decimal digits.
struct ModOptionRow {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    // The numbers 0 to 2 equal those of ModOptionType, which is cast straight into this field, so
    // renumbering that enum would change what the launcher sees.
    int32_t type;  // 0 boolean, 1 choice, 2 integer, 3 free text
    // These need 8-byte alignment: the texts take 1088 bytes and type ends at 1092, so 4 bytes of
    // padding follow and min starts at 1096.
    int64_t min, max, step;
    int32_t choice_count;
    int32_t disabled;
};

struct ModChoiceRow {
    char value[128];
    char label[128];
};

// path is the file chosen for this owner ROM, empty while there is none; status and verified hold
// the result of its check.
struct ModResourceRow {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    // A file dialog filter and its caption; several patterns are separated by commas.
    char pattern[128];
    char pattern_label[128];
    int32_t required;
    int32_t verified;
    char kind[64];
};

struct ModIssueRow {
    int32_t severity;  // 2 error
    char key[192];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

// Both sides of the table must agree on these layouts. The sizes catch an added or resized field,
// but not two fields of equal size that trade places.
static_assert(sizeof(ModPackageRow) == 4148, "package row layout");
static_assert(sizeof(ModVersionRow) == 40, "version row layout");
static_assert(sizeof(ModFeatureRow) == 4412, "feature row layout");
static_assert(sizeof(ModOptionRow) == 1128, "option row layout");
static_assert(sizeof(ModChoiceRow) == 256, "choice row layout");
static_assert(sizeof(ModResourceRow) == 2344, "resource row layout");
static_assert(sizeof(ModIssueRow) == 900, "issue row layout");

// Every operation receives the context slot first.
struct ModPageOps {
    // Null in kModPageOps, whose functions ignore the argument and fetch the catalog with
    // mod_catalog_get.
    void* context;                                                                           // 0
    // Count and row slots work in pairs: an index from 0 to count - 1 fills the row and returns 1,
    // while one outside that range returns 0 and leaves the row untouched. Edits can change the
    // counts, so indexes from before an edit may no longer fit.
    int (*package_count)(void*);                                                             // 1
    int (*package_row)(void*, int, ModPackageRow*);                                          // 2
    int (*package_option_row)(void*, const ModPackageRow*, int, ModOptionRow*);              // 3
    int (*package_option_choice)(void*, const ModPackageRow*, const ModOptionRow*, int, ModChoiceRow*);  // 4
    int (*version_count)(void*, const char*);                                                // 5
    int (*version_row)(void*, const char*, int, ModVersionRow*);                             // 6
    int (*install)(void*, const char*);                                                      // 7
    int (*remove_version)(void*, const char*, const char*);                                  // 8
    int (*set_package_enabled)(void*, const char*, int);                                     // 9
    int (*select_version)(void*, const char*, const char*);                                  // 10
    int (*set_package_option)(void*, const ModPackageRow*, const ModOptionRow*, const char*);  // 11
    int (*play)(void*, const char*);                                                         // 12
    const char* (*last_error)(void*);                                                        // 13
    int (*feature_count)(void*);                                                             // 14
    int (*feature_row)(void*, int, ModFeatureRow*);                                          // 15
    int (*option_row)(void*, const char*, const char*, int, ModOptionRow*);                  // 16
    int (*option_choice)(void*, const char*, const char*, const char*, int, ModChoiceRow*);  // 17
    int (*set_feature_enabled)(void*, const char*, const char*, int);                        // 18
    int (*set_option)(void*, const char*, const char*, const char*, const char*);            // 19
    int (*issue_count)(void*, const char*, const char*);                                     // 20
    int (*issue_row)(void*, const char*, const char*, int, ModIssueRow*);                    // 21
    const char* package_extension;                                                           // 22
    const char* file_dialog_label;                                                           // 23
    int (*prepare_online)(void*, const char*);                                               // 24
    int (*resource_count)(void*, const char*, const char*);                                  // 25
    int (*resource_row)(void*, const char*, const char*, int, ModResourceRow*);              // 26
    int (*set_resource_file)(void*, const char*, const char*, const char*, const char*);     // 27
    // Null in kModPageOps, like slots 29 and 30, so a caller has to test the pointer first.
    int (*broken_count)(void*);                                                              // 28
    int (*broken_row)(void*, int, ModIssueRow*);                                             // 29
    const void* release_build;                                                               // 30
};

// This catches a missing or extra slot, not a changed order.
static_assert(sizeof(ModPageOps) == 31 * sizeof(void*), "ModPageOps has 31 slots");

// The editing operations behind slots 7 to 10 and 18, 19, 27.
int mod_page_install(void*, const char* archive);
int mod_page_remove_version(void*, const char* package, const char* version);
int mod_page_set_package_enabled(void*, const char* package, int on);
int mod_page_select_version(void*, const char* package, const char* version);
int mod_page_set_feature_enabled(void*, const char* package, const char* feature, int on);
// value is text for each option type and passes mod_option_validate before it is stored.
int mod_page_set_option(void*, const char* package, const char* feature, const char* option, const char* value);
// An empty path stands for no file. A path that fails its check is still kept, although the call
// returns 0 with the reason.
int mod_page_set_resource_file(void*, const char* package, const char* feature, const char* resource,
                               const char* path);
