// The mod option widgets' shared body. The entry points for one feature
// option (qui_mod_option_widget, also used by the lobby's Mods dialog) and
// the integer and text fields are declared in pages.h.
#pragma once
#include <cstddef>
#include <functional>

struct ModChoiceRow;
struct ModOptionRow;

// Reads choice j of the option being drawn; false when it cannot be read.
using QuiChoiceRead = std::function<bool(int j, ModChoiceRow* out)>;

// The widget for the option's type over value (at most capacity bytes);
// true when the player changed it (value then holds the new text). The
// caller pushes the option's id.
bool qui_mod_option_edit(const ModOptionRow* option, const QuiChoiceRead& read, char* value, size_t capacity);
