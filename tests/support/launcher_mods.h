// The real mod catalog over a temporary mods root for the page tests:
// packages go into root (tests/mods/mods_root.h), then open() opens the
// process's catalog on it and copies the page table into ops, where any
// slot can be nulled. The catalog is closed again when the provider goes.
#pragma once
#include <string>
#include "support/mods/mods_root.h"
#include "support/launcher_providers.h"

struct TestModsProvider {
    ModsRoot root;
    ModPageOps ops{};
    // "ok", or the catalog's message.
    std::string open(const std::string& target = kTestTarget) {
        std::string error;
        return test_mods_open(root.root.string(), kTestGame, target, &ops, &error) ? "ok" : error;
    }
    TestModsProvider() = default;
    TestModsProvider(const TestModsProvider&) = delete;
    TestModsProvider& operator=(const TestModsProvider&) = delete;
    ~TestModsProvider() { test_mods_close(); }
};
