// A launcher visit for the frame and footer tests: the NES cartridge
// descriptor of a real bridge visit with a chosen image in a temporary
// folder, its model, and headless frames of the whole window.
#pragma once
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/probe.h"
#include "support/launcher_descs.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

struct FrameVisit {
    TempFolder dir{"pages_frame"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    std::string game;

    // with_game: an iNES image the cartridge descriptor accepts is chosen.
    explicit FrameVisit(bool with_game = true) {
        desc = nes_cartridge_desc(dir.path());
        if (with_game) {
            game = dir.file("game.nes");
            std::string rom(16 + 16384 + 8192, '\0');
            memcpy(&rom[0], "NES\x1A\x01\x01", 6);
            std::ofstream(game, std::ios::binary) << rom;
        }
        m = model_for(desc->desc, nullptr, game.c_str());
    }
    // The right edge of the window's content region in a frame of f.
    static float right(const LauncherFrames& f) { return f.width() - f.theme()->metrics[QUI_MET_WINDOW_PAD]; }
};
