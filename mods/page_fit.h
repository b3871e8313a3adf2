// The Mods page's row limits on installed packages: the page hands row texts
// back as ids, so a package whose id, version, or feature, option or owner-ROM
// id is cut in its row could never be selected, switched or removed there.
// The store refuses such a package; one installed earlier stays listed with
// the reason and out of every plan.
#pragma once
#include <string>

struct ModPackage;

// Why the package does not fit the page's rows, or "" when it does.
std::string mod_page_misfit(const ModPackage& package);
