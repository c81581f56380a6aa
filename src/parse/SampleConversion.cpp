#include "parse/SampleConversion.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pdfimgx::parse {

namespace {

constexpr uint64_t kMaxPngDimension = 0x7fffffff;

// A colour value in the 16.16 fixed point pdfimages computes with: 0x10000 is
// full intensity.
constexpr int64_t kFullValue = 0x10000;

// A sample value `value` of `maxValue` mapped through the /Decode pair
// [low, high] and rounded to a byte, as pdfimages computes it: the decoded
// value truncated to fixed point, clipped to [0, 1], then scaled to 255 with
// rounding.
uint8_t DecodedByte(double low, double high, int value, int maxValue) {
    const double decoded = low + (value * (high - low)) / maxValue;
    const double scaled = decoded * static_cast<double>(kFullValue);
    int64_t fixed = 0;
    if (scaled >= static_cast<double>(kFullValue)) {
        fixed = kFullValue;
    } else if (scaled > 0) {
        fixed = static_cast<int64_t>(scaled);
    }
    return static_cast<uint8_t>(((fixed << 8) - fixed + 0x8000) >> 16);
}

// The /Decode pair of component `c`, or the default [0 1] when the array
// does not hold one for each component.
void DecodePair(const ImageEntry& entry, size_t c, size_t components, double& low, double& high) {
    low = 0;
    high = 1;
    if (entry.decode.size() == 2 * components) {
        low = entry.decode[2 * c];
        high = entry.decode[2 * c + 1];
    }
}

bool IsMask(const ImageEntry& entry) {
    return entry.type == ImageType::kStencil || entry.type == ImageType::kMask;
}

std::string Family(const ImageEntry& entry) {
    return entry.colorSpace ? entry.colorSpace->family : "";
}

}  // namespace

bool ChooseForm(const Document&, const ImageEntry& entry, const ConversionOptions&,
                ConvertedForm& form, std::string& reason) {
    form = ConvertedForm();
    const std::string bits = std::to_string(entry.bitsPerComponent) + "-bit";
    const std::string family = Family(entry);
    PngFormat& png = form.png;
    if (IsMask(entry)) {
        if (entry.bitsPerComponent != 1) {
            reason = bits + " masks are not written yet";
            return false;
        }
        png.color = PngColor::kGray;
        png.bitDepth = 1;
    } else if (family == "DeviceGray" &&
               (entry.bitsPerComponent == 8 || entry.bitsPerComponent == 1)) {
        png.color = PngColor::kGray;
        png.bitDepth = static_cast<uint8_t>(entry.bitsPerComponent);
    } else if (family == "DeviceRGB" && entry.bitsPerComponent == 8) {
        png.color = PngColor::kRgb;
        png.bitDepth = 8;
    } else {
        reason = bits + " " +
                 (family.empty() ? "images without a colour space" : family + " images") +
                 " are not written yet";
        return false;
    }
    if (entry.width < 1 || entry.height < 1 ||
        static_cast<uint64_t>(entry.width) > kMaxPngDimension ||
        static_cast<uint64_t>(entry.height) > kMaxPngDimension) {
        reason = "a PNG file holds at most 2^31 - 1 rows of as many pixels, not " +
                 std::to_string(entry.width) + " x " + std::to_string(entry.height);
        return false;
    }
    png.width = static_cast<uint32_t>(entry.width);
    png.height = static_cast<uint32_t>(entry.height);
    form.container = ConvertedForm::Container::kPng;
    form.outputRowBytes = PngRowBytes(png);
    form.inputRowBytes = form.outputRowBytes;  // the same layout, sample for sample
    return true;
}

SampleConverter::SampleConverter(const Document&, const ImageEntry& entry,
                                 const ConvertedForm& form)
    : inputRowBytes_(static_cast<size_t>(form.inputRowBytes)) {
    if (IsMask(entry)) {
        mode_ = Mode::kInvert;
        return;
    }
    components_ = entry.colorSpace && entry.colorSpace->components > 0
                      ? static_cast<size_t>(entry.colorSpace->components)
                      : 1;
    if (entry.bitsPerComponent == 1) {
        // Bits stay as they are when a 0-bit shows black.
        double low = 0;
        double high = 1;
        DecodePair(entry, 0, components_, low, high);
        mode_ = DecodedByte(low, high, 0, 1) == 0 ? Mode::kCopy : Mode::kInvert;
        return;
    }
    lookup_.resize(256 * components_);
    bool identity = true;
    for (size_t c = 0; c < components_; ++c) {
        double low = 0;
        double high = 1;
        DecodePair(entry, c, components_, low, high);
        for (int v = 0; v < 256; ++v) {
            const uint8_t byte = DecodedByte(low, high, v, 255);
            lookup_[c * 256 + static_cast<size_t>(v)] = byte;
            identity = identity && byte == v;
        }
    }
    mode_ = identity ? Mode::kCopy : Mode::kLookup;
    if (identity) {
        lookup_.clear();
    }
}

void SampleConverter::ConvertRow(const uint8_t* in, uint8_t* out) {
    switch (mode_) {
        case Mode::kCopy:
            std::memcpy(out, in, inputRowBytes_);
            return;
        case Mode::kInvert:
            for (size_t i = 0; i < inputRowBytes_; ++i) {
                out[i] = static_cast<uint8_t>(~in[i]);
            }
            return;
        case Mode::kLookup:
            // Sample i of a row is component i % components_ of its pixel.
            for (size_t c = 0; c < components_; ++c) {
                const uint8_t* table = lookup_.data() + c * 256;
                for (size_t i = c; i < inputRowBytes_; i += components_) {
                    out[i] = table[in[i]];
                }
            }
            return;
    }
}

}  // namespace pdfimgx::parse
