#include "support/NetpbmFiles.h"

#include <string>

namespace pdfimgx::test {

namespace {

Bytes WithHeader(const std::string& header, const Bytes& raster) {
    Bytes file = ToBytes(header);
    file.insert(file.end(), raster.begin(), raster.end());
    return file;
}

std::string Size(int32_t width, int32_t height) {
    return std::to_string(width) + " " + std::to_string(height) + "\n";
}

}  // namespace

Bytes PbmFile(const Bitmap& image) {
    return WithHeader("P4\n" + Size(image.width, image.height), image.bits);
}

Bytes PgmFile(const GrayRaster& image) {
    return WithHeader("P5\n" + Size(image.width, image.height) + "255\n", image.samples);
}

Bytes PpmFile(int32_t width, int32_t height, const Bytes& rgb) {
    return WithHeader("P6\n" + Size(width, height) + "255\n", rgb);
}

Bytes PhotoLikeRgb(int32_t width, int32_t height, uint64_t seed) {
    const GrayRaster channels[3] = {PhotoLikeGray(width, height, seed),
                                    PhotoLikeGray(width, height, seed + 1),
                                    PhotoLikeGray(width, height, seed + 2)};
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Bytes rgb(3 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            rgb[3 * i + c] = channels[c].samples[i];
        }
    }
    return rgb;
}

}  // namespace pdfimgx::test
