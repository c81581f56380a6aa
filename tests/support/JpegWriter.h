// A small baseline JPEG encoder for test fixtures, the demo's sample and the
// benchmark corpus: 8-bit gray or RGB pixels, no subsampling, the standard
// quantisation tables scaled by a quality of 1 to 100, the standard Huffman
// tables. Any JPEG decoder reads the result.
#pragma once

#include <cstdint>

#include "support/TestFiles.h"

namespace pdfimgx::test {

// `pixels` holds `height` rows of `width` pixels, top row first, each pixel
// `components` bytes (1: gray; 3: R, G, B). Throws std::invalid_argument for
// sizes outside 1 to 65535 or another number of components.
Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int components, int quality = 90);

// A picture to encode: smooth colour gradients, rings and a little noise, so
// that it looks like something and compresses like a photograph. The same
// seed gives the same pixels.
Bytes SamplePicture(int width, int height, int components, uint32_t seed);

}  // namespace pdfimgx::test
