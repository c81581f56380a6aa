// Makes every write that would carry a file past a given size fail, while the
// object lives: the process's RLIMIT_FSIZE soft limit is lowered and SIGXFSZ
// ignored, so the write returns a short count or EFBIG instead of ending the
// process. Both are restored when the object is destroyed. The tests' way to
// fail the writes of the code under test one after the other.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace pdfimgx::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
};

}  // namespace pdfimgx::test
