// Extracts a PDF with pdfimgx::Extract and reports what the process holds
// while it does: the open descriptors after each image (counted in
// /proc/self/fd from the progress callback) and the peak resident memory.
//
//   pdfimgx_resources FILE.pdf BASE
//
// Prints one line: "images N descriptors BEFORE MIN MAX AFTER peak-rss-kb K",
// with the descriptors open before the extraction, the fewest and the most
// at the reports (the first before any image, then one per image), and those
// open after it.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>

#include "pdfimgx.h"

namespace {

// The descriptors open in the process, the one that reads the list left out.
int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count - 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pdfimgx_resources FILE.pdf BASE\n", stderr);
        return 2;
    }
    const int before = OpenDescriptors();
    int fewest = INT_MAX;
    int most = -1;
    pdfimgx::ExtractOptions options;
    options.progress = [&](const pdfimgx::ExtractProgress&) {
        const int open = OpenDescriptors();
        fewest = std::min(fewest, open);
        most = std::max(most, open);
    };
    pdfimgx::ExtractResult result{};
    try {
        result = pdfimgx::Extract(argv[1], argv[2], options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pdfimgx_resources: %s\n", e.what());
        return 1;
    }
    const int after = OpenDescriptors();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("images %d descriptors %d %d %d %d peak-rss-kb %ld\n", result.written, before,
                fewest, most, after, usage.ru_maxrss);
    return 0;
}
