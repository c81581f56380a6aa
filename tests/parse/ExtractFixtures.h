// PDF pieces for the extraction's tests, built with the PDF builder: image
// XObjects of given dictionary entries, pages that draw them, and the
// encodings of their data (zlib, PNG and TIFF predictors, hex).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

// An image XObject of the dictionary `entries` (without /Type, /Subtype and
// /Length) and `data`. Returns its object number.
inline int32_t AddImageObject(PdfBuilder& pdf, const std::string& entries, const Bytes& data) {
    return pdf.AddStream("<< /Type /XObject /Subtype /Image " + entries + " /Length " +
                             std::to_string(data.size()) + " >>",
                         data);
}

// `entries` of a w x h image of the colour space and depth.
inline std::string ImageEntries(int64_t w, int64_t h, const std::string& colorSpace, int bits,
                                const std::string& extra = "") {
    std::string text = "/Width " + std::to_string(w) + " /Height " + std::to_string(h);
    if (!colorSpace.empty()) {
        text += " /ColorSpace " + colorSpace;
    }
    text += " /BitsPerComponent " + std::to_string(bits);
    return extra.empty() ? text : text + " " + extra;
}

// A page that draws the image XObjects in order, each over its own 72-point
// square. Returns the page object's number.
inline int32_t AddDrawingPage(PdfBuilder& pdf, const std::vector<int32_t>& images) {
    std::string content;
    std::string names;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string name = "/I" + std::to_string(i);
        content += "q 72 0 0 72 " + std::to_string(72 * (i % 8)) + " " +
                   std::to_string(72 * (i / 8)) + " cm " + name + " Do Q ";
        names += name + " " + Ref(images[i]) + " ";
    }
    return pdf.AddPage(content, "<< /XObject << " + names + ">> >>");
}

// A PDF that qpdf has to recover, written to `path`: its cross-reference
// offset is wrong, and the first page's image is `jpeg` under a /Length 40
// bytes too long; `second` is the second page's image.
inline void WriteDamagedPdf(const std::string& path, const Bytes& jpeg, const PdfImage& second) {
    PdfImage image = PdfImage::Jpeg(24, 16, jpeg);
    image.dictionary =
        "<< /Type /XObject /Subtype /Image /Width 24 /Height 16 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
        std::to_string(jpeg.size() + 40) + " >>";
    PdfBuilder pdf;
    pdf.AddImagePage(image);
    pdf.AddImagePage(second);
    const Bytes file = pdf.Build();
    std::string text(file.begin(), file.end());
    text.replace(text.rfind("startxref\n") + 10, 1, "9");
    WriteFileText(path, text);
}

// zlib's compression of `data`.
inline Bytes Zlib(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// Rows of `rowBytes` with PNG's Up filter in front of each (Predictor 12),
// or with the Paeth filter when `paeth` (its neighbours of `pixelBytes`).
inline Bytes PngPredicted(const Bytes& rows, size_t rowBytes, size_t pixelBytes, bool paeth) {
    Bytes out;
    Bytes previous(rowBytes, 0);
    for (size_t at = 0; at + rowBytes <= rows.size(); at += rowBytes) {
        out.push_back(paeth ? 4 : 2);
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? rows[at + i - pixelBytes] : 0;
            const int b = previous[i];
            const int c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
            int predictor = b;
            if (paeth) {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out.push_back(static_cast<uint8_t>(rows[at + i] - predictor));
        }
        previous.assign(rows.begin() + static_cast<std::ptrdiff_t>(at),
                        rows.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    }
    return out;
}

// 8-bit rows with the TIFF predictor (Predictor 2): each sample less the one
// `components` before it in its row.
inline Bytes TiffPredicted(const Bytes& rows, size_t rowBytes, size_t components) {
    Bytes out = rows;
    for (size_t at = 0; at + rowBytes <= rows.size(); at += rowBytes) {
        for (size_t i = components; i < rowBytes; ++i) {
            out[at + i] = static_cast<uint8_t>(rows[at + i] - rows[at + i - components]);
        }
    }
    return out;
}

inline Bytes Hex(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    Bytes out;
    for (const uint8_t byte : data) {
        out.push_back(static_cast<uint8_t>(digits[byte >> 4]));
        out.push_back(static_cast<uint8_t>(digits[byte & 15]));
    }
    out.push_back('>');
    return out;
}

// Seeded bytes: samples of no particular picture.
inline Bytes Noise(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace pdfimgx::test
