#include "mods/catalog.h"

ModCatalog& mod_catalog_get() {
    static ModCatalog catalog;
    return catalog;
}
