// Sequel ROM donor: no image is opened yet, so no feature is ready.
#include "game/backport/donor.h"

bool bk4_donor_ready(const char*) { return false; }
