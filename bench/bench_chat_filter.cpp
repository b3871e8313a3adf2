// Chat filter throughput: lines per second with a list of about 460
// entries (made up here: short letter strings, a sixth of them anywhere
// entries), over lines of typical chat length with and without hits.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include "online/chat_filter.h"

int main() {
    std::mt19937 rng(7);
    std::string list;
    std::vector<std::string> words;
    for (int i = 0; i < 462; ++i) {
        std::string w;
        int len = 3 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
        words.push_back(w);
        list += (i % 6 == 0 ? "~" : "") + w + "\n";
    }
    qnet_chat_filter_use_list(list.c_str());
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        std::string line;
        while (line.size() < 60) {
            if (rng() % 10 == 0) line += words[rng() % words.size()];
            else line += "hello there friend";
            line += ' ';
        }
        lines.push_back(line);
    }
    const int rounds = 200;
    int masked = 0;
    char buf[256];
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const std::string& l : lines) masked += qnet_chat_filter_copy(l.c_str(), buf, sizeof(buf)) > 0;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double n = static_cast<double>(rounds) * static_cast<double>(lines.size());
    printf("chat filter: %.0f lines/s (%d entries, %.0f lines of ~60 bytes, %d masked)\n", n / s, 462, n, masked);
    return 0;
}
