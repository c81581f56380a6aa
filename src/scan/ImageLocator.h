// The PDF image locator: finds images by the byte keys of the PDF syntax,
// without parsing the document. DetectFileType (exported, declared in
// pdfimgx.h) tells the kind of the first image and the declared page count;
// FindNextImage walks the images one by one from the current position, and
// ImageScan makes the same walk with the bytes it reads kept. Each decides
// an image's kind from its own dictionary: the bytes before the first
// "stream" keyword (with its end of line) after its "/Image " key.
#pragma once

#include <cstdint>

#include "pdfimgx.h"
#include "platform/File.h"
#include "scan/ScanCursor.h"

namespace pdfimgx {

// The key that starts an image's dictionary, with its trailing space.
inline constexpr char kImageKey[] = "/Image ";

// From the file's current position: the next image's dictionary values and
// the bounds of its stream data, which start behind that keyword. Returns 1
// with every field of `info` set and the position on the first byte of the
// "endstream" that ended the image, or 0 when there is no further image or
// its "/Width ", "stream" or "endstream" is missing (then `info` may be
// partly filled).
int32_t FindNextImage(platform::File& pdf, ImageStreamInfo& info);

// A walk over the images of a PDF: FindNextImage again and again, with the
// file's bytes read once for the whole walk instead of once for each key, and
// a position of its own in place of the descriptor's, which it does not move.
// For a walk of many images close together (a PDF of many small images) it
// saves the system calls each FindNextImage makes to learn and set the
// position and read the file. The file must not change while the walk lasts.
class ImageScan {
  public:
    // From the file's current position; `pdf` must outlive the walk.
    explicit ImageScan(const platform::File& pdf);

    // FindNextImage from Position(): the same result and record, and
    // Position() where FindNextImage leaves the position.
    int32_t Next(ImageStreamInfo& info);

    int64_t Position() const { return cursor_.Position(); }
    void Seek(int64_t offset) { cursor_.Seek(offset); }

  private:
    ScanCursor cursor_;
};

// The number the locator reads behind a key: the (up to) ten bytes at the
// current position, converted as atoi does (leading white space, a sign, then
// digits up to the first other byte; no digits give 0). Values beyond the
// 32-bit range are clamped to it.
int32_t ReadNumber(platform::File& pdf);

}  // namespace pdfimgx
