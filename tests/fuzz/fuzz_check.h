#pragma once
// Shared by the fuzz targets: a check that aborts (so the fuzzer keeps the input) and a
// failure presenter that counts reports without printing them.
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

inline unsigned reports = 0;
inline std::string last_report;

inline void count_report(const std::string& message) {
    ++reports;
    last_report = message;
}

} // namespace fuzz
