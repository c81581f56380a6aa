// Runs our encoder stages over test images and returns what they hand on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/Bitmap.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

// The Group 4 strip of `image` coded by an eG4Encoder for `photometric`, the
// rows given in blocks of the byte counts in `blocks` (the rest in one last
// block); with no counts the whole image is one block. Fails the process
// (abort) when the stage returns an error, which no test expects here.
Bytes G4Strip(const Bitmap& image, uint8_t photometric = 0,
              const std::vector<uint32_t>& blocks = {});

// The PackBits strip of `rows` packed by an ePackBitsEncoder, one call per
// block of `blockLength` bytes (the last block may be shorter).
Bytes PackBitsStrip(const Bytes& rows, uint32_t blockLength);

// Bytes as upper-case hex pairs separated by spaces ("26 A2 80").
std::string HexString(const Bytes& bytes);

}  // namespace pdfimgx::test
