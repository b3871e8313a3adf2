// Keyboard and pad navigation of the launcher window: the focus is shown
// from the first frame (PLAY, the default focus item, holds it), every page
// opens with the focus on its first control, the focus drawn is the one
// that acts, a click moves the focus (Tab goes on from the control
// clicked), and Enter activates the focused control as Space and the pad's
// A do.
#pragma once

// Call once per frame after NewFrame, before anything is drawn.
void qui_nav_frame_begin();
// Around everything the window draws: each control is a Tab stop, so that
// Tab and Shift+Tab move to the next and the previous control.
void qui_nav_tab_stops_begin();
void qui_nav_tab_stops_end();
// Right after the launcher window began: when the page differs from the
// last frame's, or the window is new, the navigation focus starts afresh
// on the page's first control (items drawn with
// ImGuiItemFlags_NoNavDefaultFocus, the header's, are passed over), or on
// the default focus item that claims it; it is shown however the page was
// reached (a click too).
void qui_nav_page_follow(int page);
// Right after an item that holds the focus when its page opens (an enabled
// PLAY): it takes the focus of a page opened this frame.
void qui_nav_default_focus_claim();
// Right after the default focus item (an enabled PLAY): in the window's
// first frames its focus is shown, so that it acts at once.
void qui_nav_default_focus_show();
// True while the navigation focus is shown, so that Space, Enter or the
// pad's A act on it; a control draws its focus ring only then.
bool qui_nav_focus_shown();
