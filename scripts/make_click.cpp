// Writes the metronome click (app/resources/click.wav): sorvana-make-click OUTPUT.
#include "audio/click_sound.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sorvana-make-click OUTPUT.wav\n");
        // Status 2 marks wrong usage, 1 a failed write.
        return 2;
    }
    const auto bytes = make_click_wav();
    std::FILE* f = std::fopen(argv[1], "wb");
    // fclose is tested too: it flushes buffered bytes, so a full disk may show only there.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
