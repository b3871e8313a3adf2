// The mods status line's failure text and the mods commit before a game
// starts.
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "mods/page.h"
#include <cstdio>

// Takes the provider's own error text when there is one, else a general sentence, and cuts it to
// the status buffer.
void qui_mods_fail_status(QuiModel* m) {
    if (!m) return;
    const ModPageOps* ops = m->desc.mods_ops;
    const char* error = ops && ops->last_error ? ops->last_error(ops->context) : nullptr;
    snprintf(m->mods_status, sizeof m->mods_status, "%s",
             error && error[0] ? error : "The mod operation failed.");
}

bool qui_mods_commit_for_play(QuiModel* m) {
    // With no mod provider there is nothing to commit, so the game may start.
    if (!m || !m->desc.mods_ops || !m->desc.mods_ops->play) return true;
    const ModPageOps* ops = m->desc.mods_ops;
    if (ops->play(ops->context, qui_play_path(m))) return true;
    // The caller gets false, and the reason is left in the mods status line.
    qui_mods_fail_status(m);
    return false;
}
