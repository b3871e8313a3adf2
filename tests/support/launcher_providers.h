// Providers for the page tests and the probe program: the real mod catalog
// over a mods root with its page table copied (so any slot can be nulled),
// and a netplay provider table of test functions that return the values a
// test sets and log every call.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "mods/page.h"
#include "online/netplay_ops.h"

// Opens the process's mod catalog on root for the test game id and the
// target CRC-32 text and copies its page table into out; false with the
// catalog's message in error.
bool test_mods_open(const std::string& root, const std::string& game_id, const std::string& target, ModPageOps* out,
                    std::string* error);
// Closes the process's mod catalog (PLAY then commits nothing).
void test_mods_close();

// A netplay provider whose every slot is a test function. Calls are logged
// as "slot(arg, ...)": numbers in decimal, texts as given ("null" for
// none), out-parameters as "*". Results:
// - numbers: ints[slot] (0 when unset); a slot that fills a row returns 1
//   when it found one and ints[slot] is unset;
// - texts: texts[slot] ("" when unset), also copied into (char*, size_t)
//   buffers; an int* out-parameter receives ints[slot + ".out"];
// - rows: rows[slot][index] copied into the row out-parameter (index 0 for
//   slots without one);
// - variant_at: the variants list.
class FakeNetplay {
public:
    FakeNetplay();
    FakeNetplay(const FakeNetplay&) = delete;
    FakeNetplay& operator=(const FakeNetplay&) = delete;

    VintrelNetplayOps ops;  // user points at this object
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::vector<std::string>> rows;  // raw row bytes
    std::vector<std::pair<int, std::string>> variants;
    std::vector<std::string> calls;

    template <class Row>
    void add_row(const char* slot, const Row& row) {
        rows[slot].emplace_back((const char*)&row, sizeof row);
    }
    // Rows for an "_at" slot with its count slot set to their number.
    template <class Row>
    void set_rows(const char* at_slot, const char* count_slot, const std::vector<Row>& list) {
        rows[at_slot].clear();
        for (const Row& r : list) add_row(at_slot, r);
        ints[count_slot] = (int)list.size();
    }
    // Number of logged calls of a slot.
    int count(const char* slot) const;
    // The logged calls of a slot, in order.
    std::vector<std::string> calls_of(const char* slot) const;
};
