// Writes the manual page pdfimgx(1) to the file named on the command line
// (the build's step that makes it).
#include <cstdio>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: pdfimgx_manpage OUT.1\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    const std::string page = pdfimgx::cli::ManPage(PDFIMGX_VERSION);
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    return std::fclose(out) == 0 && written ? 0 : 2;
}
