// Helpers shared by the tests: a temporary directory that removes itself, and
// whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdfimgx::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when the
// object is destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of `name` inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

Bytes ReadFileBytes(const std::string& path);  // throws std::runtime_error when unreadable
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// Names of the entries of a directory, sorted; "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& path);

Bytes ToBytes(const std::string& text);

}  // namespace pdfimgx::test
