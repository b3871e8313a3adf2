// The optional error text of the mod package manager.
#include "mods/text.h"

void mod_copy_message(std::string* destination, const std::string& message) {
    if (destination && destination != &message) *destination = message;
}

bool mod_fail(std::string* error, const std::string& message) {
    mod_copy_message(error, message);
    return false;
}
