// The Player Name dialog's decisions that need no drawing: what the field
// starts with, what Save and Cancel do to the stored name, the Host Lobby
// name and the provider.
#pragma once

struct QuiModel;

// The account handle while signed in with one, else null.
const char* qui_signed_in_handle(const QuiModel* m);
// Save with name_edit: false (and name_error set) when the name is refused;
// false with name_saving set while a signed-in handle change has no answer
// yet (Save is then asked again with the same name).
bool qui_player_name_save(QuiModel* m);
// Cancel: name_edit back to the name in force; the NETPLAY page when there
// is none.
void qui_player_name_cancel(QuiModel* m);
