// Captures as a string the text a writer puts to a FILE*.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// write(FILE*) writes to a memory stream; its text comes back.
template <class Write>
std::string capture_text(Write&& write) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
