#include "parse/FileSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace pdfimgx::parse {
namespace {

constexpr size_t kBufferSize = size_t{4} << 10;

}  // namespace

FileSource::FileSource(const platform::File& file, std::string name)
    : file_(file), name_(std::move(name)), length_(file.Length()), buffer_(kBufferSize) {}

bool FileSource::Fill(int64_t offset) {
    if (offset >= bufferStart_ && offset < bufferStart_ + static_cast<int64_t>(bufferLength_)) {
        return true;
    }
    if (offset < 0 || offset >= length_) {
        return false;
    }
    bufferStart_ = offset;
    bufferLength_ = file_.ReadAt(offset, buffer_.data(), buffer_.size());
    return bufferLength_ > 0;
}

void FileSource::seek(qpdf_offset_t offset, int whence) {
    int64_t from = 0;
    switch (whence) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            from = position_;
            break;
        case SEEK_END:
            from = length_;
            break;
        default:
            throw std::logic_error("FileSource::seek: bad whence");
    }
    int64_t target = 0;
    if (__builtin_add_overflow(from, offset, &target)) {
        // Only a huge positive offset (a stream's /Length) overflows from a
        // position in the file: a place past its end, where reads find
        // nothing, and qpdf looks for the stream's end itself.
        if (offset < 0) {
            throw std::runtime_error(name_ + ": seek before the start of the file");
        }
        target = std::numeric_limits<int64_t>::max();
    }
    if (target < 0) {
        throw std::runtime_error(name_ + ": seek before the start of the file");
    }
    position_ = target;
}

size_t FileSource::read(char* buffer, size_t length) {
    last_offset = position_;
    size_t done = 0;
    while (done < length && position_ < length_) {
        size_t n = 0;
        if (length - done >= kBufferSize) {
            // A long read goes straight to the caller's buffer.
            n = file_.ReadAt(position_, buffer + done, length - done);
        } else if (Fill(position_)) {
            const size_t at = static_cast<size_t>(position_ - bufferStart_);
            n = std::min(length - done, bufferLength_ - at);
            std::memcpy(buffer + done, buffer_.data() + at, n);
        }
        if (n == 0) {
            break;
        }
        done += n;
        position_ += static_cast<int64_t>(n);
    }
    return done;
}

void FileSource::unreadCh(char) {
    if (position_ > 0) {
        --position_;
    }
}

qpdf_offset_t FileSource::findAndSkipNextEOL() {
    // As qpdf's own sources do: the offset of the next CR or LF, the position
    // behind the run of CRs and LFs that starts there; the end of the file
    // when there is none.
    bool found = false;
    int64_t result = length_;
    while (position_ < length_ && Fill(position_)) {
        const size_t at = static_cast<size_t>(position_ - bufferStart_);
        const char c = buffer_[at];
        if (!found) {
            if (c == '\r' || c == '\n') {
                found = true;
                result = position_;
            }
        } else if (c != '\r' && c != '\n') {
            return result;
        }
        ++position_;
    }
    position_ = std::min(position_, length_);
    return result;
}

}  // namespace pdfimgx::parse
