// This folder owns the ways a player says who they are online: the mode
// chooser (page 8) with its cards, the sign-in page (page 9), and the
// Player Name dialog with its sign-in panel.
//
// What the sign-in surfaces share (the mode chooser, the sign-in page and
// the Player Name dialog's panel): whether the provider offers a browser
// sign-in, the account status, the step into the online lobby list, and a
// wrapped line of text in a theme colour.
#pragma once

struct QuiModel;
struct QuiTheme;

// The provider has the account-status and sign-in-start slots and says it
// offers sign-in.
bool qui_signin_offered(const QuiModel* m);
// The provider's account status (0 signed out, 1 working, 2 signed in,
// 3 error); 0 without the slot.
int qui_account_status(const QuiModel* m);
// Online mode, a fresh connect request and "Connecting to lobby server…"
// on the lobby list.
void qui_online_lobbies_enter(QuiModel* m);
// The text in the colour role, wrapped width px from the cursor.
void qui_text_wrapped_in(const QuiTheme* t, int role, float width, const char* text);
