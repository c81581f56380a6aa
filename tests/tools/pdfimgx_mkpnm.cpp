// Makes the netpbm inputs of the TIFF command's benchmark from generated
// pictures, the same generators the encoder benchmark codes.
//
//   pdfimgx_mkpnm KIND OUT WIDTH HEIGHT [SEED [GLYPH]]
//       KIND: text-pbm (lines of glyphs GLYPH pixels high, default 32),
//             noise-pbm (50% black), white-pbm, photo-pgm, text-pgm,
//             photo-ppm
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/Bitmap.h"
#include "support/NetpbmFiles.h"
#include "support/Raster.h"
#include "support/TestFiles.h"

namespace {

using namespace pdfimgx::test;

constexpr char kUsage[] =
    "usage: pdfimgx_mkpnm KIND OUT WIDTH HEIGHT [SEED [GLYPH]]\n"
    "       KIND: text-pbm, noise-pbm, white-pbm, photo-pgm, text-pgm, photo-ppm\n";

int Make(int argc, char** argv) {
    if (argc < 5 || argc > 7) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[1];
    const std::string out = argv[2];
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const uint64_t seed = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 1;
    const int glyph = argc > 6 ? std::atoi(argv[6]) : 32;
    if (width <= 0 || height <= 0 || glyph <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    Bytes file;
    if (kind == "text-pbm") {
        file = PbmFile(TextPageBitmap(width, height, glyph, seed));
    } else if (kind == "noise-pbm") {
        file = PbmFile(NoiseBitmap(width, height, 0.5, seed));
    } else if (kind == "white-pbm") {
        file = PbmFile(SolidBitmap(width, height, false));
    } else if (kind == "photo-pgm") {
        file = PgmFile(PhotoLikeGray(width, height, seed));
    } else if (kind == "text-pgm") {
        file = PgmFile(TextGray(width, height, seed));
    } else if (kind == "photo-ppm") {
        file = PpmFile(width, height, PhotoLikeRgb(width, height, seed));
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    WriteFileBytes(out, file);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Make(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pdfimgx_mkpnm: %s\n", e.what());
        return 1;
    }
}
