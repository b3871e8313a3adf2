// Stand-in binding capture filter until the full one lands: while any
// capture runs, Escape ends them all and every event is swallowed.
#include "launcher/capture.h"
#include "launcher/model.h"
#include <SDL2/SDL.h>

bool qui_capture_event(QuiModel* m, const SDL_Event* e) {
    if (!m || !e) return false;
    if (!m->capture.active && !m->capture.camera && !m->capture.hotkey) return false;
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
        qui_capture_end(m);
        qui_capture_camera_end(m);
        qui_capture_hotkey_end(m);
    }
    return true;
}
