// FindInFile against a plain in-memory search that examines one byte at a
// time, as the algorithm is stated: the mismatched-byte skip of Boyer and
// Moore, forwards and mirrored backwards. Both must give the same result and
// leave the descriptor at the same position.
//
// The reference takes the library's decisions for the two cases the algorithm
// leaves open: a pattern of length 0 is not found and moves nothing, and an
// offset at or past the end of the file has no byte, so comparing there is a
// mismatch with a byte the pattern does not hold, and it is not a byte
// examined.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "FindQuery.h"
#include "pdfimgx.h"

namespace pdfimgx::fuzz {
namespace {

struct Found {
    int64_t result;
    int64_t position;
};

class Reference {
  public:
    Reference(const FindQuery& q) : q_(q), n_(static_cast<int64_t>(q.pattern.size())) {}

    PDFIMGX_HARNESS Found Search() {
        if (n_ == 0) {
            return {-1, q_.start};
        }
        return q_.forward ? Forward() : Backward();
    }

  private:
    PDFIMGX_HARNESS uint8_t Key(uint8_t b) const {
        return !q_.matchCase && b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
    }
    // The byte at `offset`, or -1 where the file has none.
    PDFIMGX_HARNESS int At(int64_t offset) const {
        return offset >= 0 && offset < static_cast<int64_t>(q_.file.size()) ? q_.file[offset] : -1;
    }
    PDFIMGX_HARNESS Found NotFound() const {
        return {-1, lastExamined_ >= 0 ? lastExamined_ + 1 : q_.start};
    }

    PDFIMGX_HARNESS Found Forward() {
        const int64_t pos = q_.start;
        const int64_t end = q_.limit != 0 ? pos + q_.limit : static_cast<int64_t>(q_.file.size());
        int64_t table[256];
        std::fill(std::begin(table), std::end(table), n_);
        for (int64_t j = 0; j < n_; ++j) {
            table[Key(q_.pattern[j])] = n_ - 1 - j;
        }
        for (int64_t s = pos;;) {
            int64_t j = n_ - 1;
            int c = -1;
            for (; j >= 0; --j) {
                c = At(s + j);
                if (c < 0) {
                    break;
                }
                lastExamined_ = s + j;
                if (Key(static_cast<uint8_t>(c)) != Key(q_.pattern[j])) {
                    break;
                }
            }
            if (j < 0) {
                return {s, s + n_};
            }
            // A window whose last byte lies past the end moves by n and reads
            // nothing, and so does every window after it: none can match.
            if (s + n_ - 1 >= static_cast<int64_t>(q_.file.size())) {
                return NotFound();
            }
            const int64_t k = std::max(n_ - j, c < 0 ? n_ : table[Key(static_cast<uint8_t>(c))]);
            const int64_t next = s + j + k - (n_ - 1);
            if (next + n_ - 1 >= end) {
                return NotFound();
            }
            s = next;
        }
    }

    PDFIMGX_HARNESS Found Backward() {
        const int64_t pos = q_.start;
        const int64_t start = q_.limit != 0 ? std::max<int64_t>(pos - q_.limit, 0) : 0;
        int64_t table[256];
        std::fill(std::begin(table), std::end(table), n_);
        for (int64_t j = n_ - 1; j >= 0; --j) {
            table[Key(q_.pattern[j])] = j;
        }
        int64_t w = pos - n_ + 1;
        if (w < 0) {
            return NotFound();
        }
        for (;;) {
            int64_t j = 0;
            int c = -1;
            for (; j < n_; ++j) {
                c = At(w + j);
                if (c < 0) {
                    break;
                }
                lastExamined_ = w + j;
                if (Key(static_cast<uint8_t>(c)) != Key(q_.pattern[j])) {
                    break;
                }
            }
            if (j == n_) {
                return {w + n_, w};
            }
            const int64_t k = std::max(j + 1, c < 0 ? n_ : table[Key(static_cast<uint8_t>(c))]);
            const int64_t next = w + j - k;
            if (next < start) {
                return NotFound();
            }
            w = next;
        }
    }

    const FindQuery& q_;
    const int64_t n_;
    int64_t lastExamined_ = -1;
};

// The file lives in memory behind a real descriptor.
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

}  // namespace
}  // namespace pdfimgx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pdfimgx::fuzz;
    const FindQuery q = FindQuery::Decode(data, size);
    const int fd = File();
    Load(fd, q.file);
    if (::lseek(fd, q.start, SEEK_SET) != q.start) {
        Fail("lseek: %s", std::strerror(errno));
    }

    const int32_t result = FindInFile(fd, q.pattern.data(), static_cast<uint32_t>(q.pattern.size()),
                                      q.limit, q.matchCase ? 1 : 0, q.forward ? 1 : 0);
    const int64_t position = ::lseek(fd, 0, SEEK_CUR);
    const Found expected = Reference(q).Search();
    if (result != expected.result || position != expected.position) {
        Fail("file of %zu bytes, pattern of %zu, start %" PRId64 ", limit %" PRIu32
             ", matchCase %d, forward %d: result %" PRId32 " position %" PRId64
             ", expected %" PRId64 " and %" PRId64,
             q.file.size(), q.pattern.size(), q.start, q.limit, q.matchCase, q.forward, result,
             position, expected.result, expected.position);
    }
    return 0;
}
