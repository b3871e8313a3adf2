// One record of binding operations per binding kind: how a console's
// binding files are loaded, labelled, reset and written by a capture.
// bind_model.cpp picks a profile's record from its table and checks the
// player and button ranges every kind shares; a record checks its own.
#pragma once
#include "launcher/binds/bind_model.h"

struct QuiBindOps {
    // Reads the binding files into their caches.
    void (*load)(QuiModel* m);
    // Fills the player's key and pad labels from the files.
    void (*labels)(QuiModel* m, int player);
    // Back to the defaults; true when the player's labels need a refresh.
    bool (*reset)(QuiModel* m, int player);
    // A key capture into the first column.
    void (*key_set)(QuiModel* m, int player, int button, int code);
    // A key capture into a column of a two-column file; null for one column.
    void (*key_slot_set)(QuiModel* m, int player, int button, int slot, int code);
    // A controller capture; null when the kind has no controller rows.
    void (*pad_set)(QuiModel* m, int player, int button, int type, int number, int sign);
};

extern const QuiBindOps qui_bind_ops_nes;
extern const QuiBindOps qui_bind_ops_genesis;
extern const QuiBindOps qui_bind_ops_gb;
extern const QuiBindOps qui_bind_ops_n64;
extern const QuiBindOps qui_bind_ops_psx;
extern const QuiBindOps qui_bind_ops_generic;
