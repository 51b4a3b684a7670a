#pragma once

// Property checks inside fuzz targets: a broken property prints what broke
// and aborts, so libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "property broken: %s (%s) at %s:%d\n", what,        \
                         #condition, __FILE__, __LINE__);                            \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

inline bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}
