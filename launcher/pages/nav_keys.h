// Keyboard and pad navigation of the launcher window: the focus is shown
// from the first frame (PLAY, the default focus item, holds it), the focus
// drawn is the one that acts, and Enter activates the focused control as
// Space and the pad's A do.
#pragma once

// Call once per frame after NewFrame, before anything is drawn.
void qui_nav_frame_begin();
// Right after the default focus item (an enabled PLAY): in the window's
// first frames its focus is shown, so that it acts at once.
void qui_nav_default_focus_show();
// True while the navigation focus is shown, so that Space, Enter or the
// pad's A act on it; a control draws its focus ring only then.
bool qui_nav_focus_shown();
