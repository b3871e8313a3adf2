// The source tree's layers: the table of folders (and the few files that
// sit in another layer's folder) with their layer, and the check that
// every source file has a layer and includes nothing from a layer above its
// own. Includes are resolved as the compiler resolves them: a quoted name
// first beside the including file, then from the source root (the one
// include folder every library shares); an angled name from the root only.
// Names that resolve to no file in the tree (system and generated headers)
// are not edges.
#pragma once
#include <string>
#include <vector>

struct LayerRow {
    const char* prefix;  // a folder ("engine/") or a file or file stem ("netplay/sha256.")
    int layer;           // higher layers may include lower ones, never the reverse
};

// The layer table, lowest first; the longest matching prefix wins.
const std::vector<LayerRow>& layer_table();
const char* layer_name(int layer);

struct LayerFault {
    std::string file;  // relative to the root, '/' separated
    int line;          // 0 for a file with no layer
    std::string text;  // "<file>:<line>: ..." as a failure shows it
};

// Every source file under root with no layer, then every upward include, in
// file order.
std::vector<LayerFault> layer_check(const std::string& root, const std::vector<LayerRow>& table);
