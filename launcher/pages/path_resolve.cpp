// The launcher's path function: backslashes become slashes, and a relative
// path is taken from the program's folder.
#include "launcher/pages/pages.h"
#include <SDL2/SDL.h>
#include <cctype>

std::string qui_path_resolve(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    bool absolute = !p.empty() && p[0] == '/';
    if (p.size() > 2 && isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '/') absolute = true;
    if (absolute) return p;
    std::string base;
    if (char* b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    for (char& c : base)
        if (c == '\\') c = '/';
    if (!base.empty() && base.back() != '/' && !p.empty()) base += '/';
    return base + p;
}
