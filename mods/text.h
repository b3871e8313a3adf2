// Small shared helpers of the mod package manager: the optional error text.
#pragma once
#include <string>

// Copies the message into the destination when one is given and it is not
// the message itself.
void mod_copy_message(std::string* destination, const std::string& message);
// Writes the message and answers false, for one-line failure returns.
bool mod_fail(std::string* error, const std::string& message);
