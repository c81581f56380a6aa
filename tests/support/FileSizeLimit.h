// Lowers the file size limit (RLIMIT_FSIZE) of the process for the life of
// the object, with SIGXFSZ ignored, so that a write past the limit fails with
// EFBIG instead of ending the process. Both are restored on destruction.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace pdfimgx::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    struct rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace pdfimgx::test
