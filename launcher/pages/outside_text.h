// Items that show outside text (names from a lobby server, a sound or pad
// device, a disc file or the netplay provider) under ids of our own: such a
// text is never a widget label, so a "##" in it neither hides the rest nor
// makes two items share one id.
#pragma once

struct ImVec2;

// Pushes an id made from the whole text (a "##" or "###" in it changes
// nothing); pop it with ImGui::PopID.
void qui_push_text_id(const char* text);
// A selectable under str_id that shows the text; true when chosen.
bool qui_selectable_text(const char* str_id, const char* text, bool selected, int flags = 0);
// BeginCombo under str_id whose preview shows the text whole.
bool qui_begin_combo_text(const char* str_id, const char* preview, int flags = 0);
// A button under str_id that shows the text centred; true when clicked.
bool qui_button_text(const char* str_id, const char* text, const ImVec2& size);
