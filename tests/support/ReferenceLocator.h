// The locator as it is stated, over the bytes of a file held in memory: every
// key searched with ReferenceFind (FindInFile one byte at a time), and every
// search, read and seek moving one position, as the locator's calls move the
// descriptor. The oracle of the locator's tests and of the fuzz target: what
// DetectFileType and FindNextImage must give, record by record, and where
// they must leave the position.
#pragma once

#include <cstdint>

#include "pdfimgx.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

class ReferenceLocator {
  public:
    explicit ReferenceLocator(const Bytes& file) : file_(file) {}

    // The descriptor's position.
    int64_t position = 0;

    // DetectFileType and FindNextImage on a descriptor at `position`.
    int32_t DetectFileType(int32_t* pageCount);
    int32_t FindNextImage(ImageStreamInfo& info);

  private:
    int32_t Find(const char* key, uint32_t limit, bool forward = true);
    int32_t FindBefore(int64_t from, const char* key, uint32_t length, uint32_t window,
                       int64_t bound);
    int ReadByte();
    int32_t ReadNumber();
    int32_t DecideKind(int64_t image, int64_t filterFrom, int64_t bound, int32_t unknownFilter);
    // The stream keyword found next: {keyword, first data byte}, or {-1, -1}.
    void FindStreamStart(int64_t& keyword, int64_t& data);
    int64_t FindStreamEnd();

    const Bytes& file_;
};

}  // namespace pdfimgx::test
