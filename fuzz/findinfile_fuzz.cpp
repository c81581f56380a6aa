// FindInFile against the test support's reference, a plain in-memory search
// that examines one byte at a time as the contract states it: the
// mismatched-byte skip of Boyer and Moore, forwards and mirrored backwards.
// Both must give the same result and leave the descriptor at the same
// position, from any start, up to 2^63 - 1.
//
// Cases that ask for it also walk the file with the locator, whose searches
// share one kept read buffer: DetectFileType, FindNextImage and ImageScan
// must give the reference locator's records and positions, the reference
// searching every key with the same one-byte-at-a-time search.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "FindQuery.h"
#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ImageLocator.h"
#include "support/ReferenceLocator.h"
#include "support/ReferenceSearch.h"

namespace pdfimgx::fuzz {
namespace {

// The file lives in memory behind a real descriptor, on tmpfs, which takes
// any position up to 2^63 - 1.
int File() {
    static const int fd = [] {
        const int created = ::memfd_create("findinfile-fuzz", MFD_CLOEXEC);
        if (created < 0) {
            Fail("memfd_create: %s", std::strerror(errno));
        }
        return created;
    }();
    return fd;
}

PDFIMGX_HARNESS void Load(int fd, const Bytes& bytes) {
    if (::ftruncate(fd, 0) != 0) {
        Fail("ftruncate: %s", std::strerror(errno));
    }
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) {
            Fail("pwrite: %s", std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

PDFIMGX_HARNESS void SetPosition(int fd, int64_t position) {
    if (::lseek(fd, position, SEEK_SET) != position) {
        Fail("lseek: %s", std::strerror(errno));
    }
}

PDFIMGX_HARNESS bool Same(const ImageStreamInfo& a, const ImageStreamInfo& b) {
    return a.objectOffset == b.objectOffset && a.imageKind == b.imageKind &&
           a.streamStart == b.streamStart && a.streamEnd == b.streamEnd && a.width == b.width &&
           a.height == b.height;
}

PDFIMGX_HARNESS void CheckStep(const char* who, size_t image, int32_t found,
                               const ImageStreamInfo& r, int64_t position, int32_t expectedFound,
                               const ImageStreamInfo& e, int64_t expectedPosition) {
    if (found != expectedFound || position != expectedPosition || (found != 0 && !Same(r, e))) {
        Fail("%s, image %zu: found %d at %d (kind %d, %d x %d, [%u, %u)), position %" PRId64
             "; expected found %d at %d (kind %d, %d x %d, [%u, %u)), position %" PRId64,
             who, image, found, r.objectOffset, r.imageKind, r.width, r.height, r.streamStart,
             r.streamEnd, position, expectedFound, e.objectOffset, e.imageKind, e.width, e.height,
             e.streamStart, e.streamEnd, expectedPosition);
    }
}

// The locator over the file: DetectFileType, then the walks from `start`.
PDFIMGX_HARNESS void WalkImages(int fd, const Bytes& file, int64_t start) {
    test::ReferenceLocator reference(file);
    int32_t expectedCount = -7;
    const int32_t expectedKind = reference.DetectFileType(&expectedCount);
    int32_t count = -7;
    const int32_t kind = DetectFileType(fd, &count);
    const int64_t position = ::lseek(fd, 0, SEEK_CUR);
    if (kind != expectedKind || count != expectedCount || position != reference.position) {
        Fail("DetectFileType: kind %d, page count %d, position %" PRId64
             "; expected %d, %d and %" PRId64,
             kind, count, position, expectedKind, expectedCount, reference.position);
    }

    platform::File pdf;
    pdf.Attach(fd);
    SetPosition(fd, start);
    reference.position = start;
    ImageScan scan(pdf);
    // Every image found moves the walk past its "/Image ".
    for (size_t image = 0; image <= file.size() / 7 + 1; ++image) {
        ImageStreamInfo expected{};
        const int32_t expectedFound = reference.FindNextImage(expected);
        ImageStreamInfo record{};
        const int32_t found = FindNextImage(pdf, record);
        CheckStep("FindNextImage", image, found, record, pdf.Position(), expectedFound, expected,
                  reference.position);
        ImageStreamInfo scanned{};
        const int32_t scanFound = scan.Next(scanned);
        CheckStep("ImageScan", image, scanFound, scanned, scan.Position(), expectedFound, expected,
                  reference.position);
        if (expectedFound == 0) {
            return;
        }
    }
    Fail("the walk found more images than the file has room for");
}

}  // namespace
}  // namespace pdfimgx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx::fuzz;
    const FindQuery q = FindQuery::Decode(data, size);
    const int fd = File();
    Load(fd, q.file);
    SetPosition(fd, q.start);

    const int32_t result = FindInFile(fd, q.pattern.data(), static_cast<uint32_t>(q.pattern.size()),
                                      q.limit, q.matchCase ? 1 : 0, q.forward ? 1 : 0);
    const int64_t position = ::lseek(fd, 0, SEEK_CUR);
    const pdfimgx::test::FindOutcome expected =
        pdfimgx::test::ReferenceFind(q.file, q.start, q.pattern, q.limit, q.matchCase, q.forward);
    if (result != expected.result || position != expected.position) {
        Fail("file of %zu bytes, pattern of %zu, start %" PRId64 ", limit %" PRIu32
             ", matchCase %d, forward %d: result %" PRId32 " position %" PRId64
             ", expected %" PRId64 " and %" PRId64,
             q.file.size(), q.pattern.size(), q.start, q.limit, q.matchCase, q.forward, result,
             position, expected.result, expected.position);
    }
    if (q.walkImages) {
        WalkImages(fd, q.file, q.start);
    }
    return 0;
}
