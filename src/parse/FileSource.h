// qpdf's input: the open PDF read through the library's file object, with
// positioned reads into a buffer of its own. The descriptor stays the file
// object's alone, so closing the document releases the file and its lock
// whatever qpdf still holds.
#pragma once

#include <cstdint>
#include <qpdf/InputSource.hh>
#include <string>
#include <vector>

#include "platform/File.h"

namespace pdfimgx::parse {

class FileSource final : public InputSource {
  public:
    // `file` must outlive every use of the source.
    FileSource(const platform::File& file, std::string name);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

  private:
    // Makes the buffer hold the byte at `offset`; false at the end.
    bool Fill(int64_t offset);

    const platform::File& file_;
    std::string name_;
    int64_t length_;
    int64_t position_ = 0;
    std::vector<char> buffer_;
    int64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
};

}  // namespace pdfimgx::parse
