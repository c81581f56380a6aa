#include "ColorsDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ParseOracle.h"
#include "PngLibpng.h"
#include "parse/PngStreamCheck.h"
#include "parse/PngWriter.h"
#include "tiff/TiffWriter.h"

#if PDFIMGX_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace pdfimgx::test {
namespace {

using parse::ConvertedForm;
using parse::ImageEntry;

// Where the converted rows go: a PNG or a TIFF page.
class RowOutput {
  public:
    explicit RowOutput(const ConvertedForm& form) : form_(form) {}
    ~RowOutput() {
        png_.Abort();
        tiff_.Abandon();
    }

    bool Open(const std::string& path, std::string& failure) {
        if (form_.container == ConvertedForm::Container::kPng) {
            png_.Open(path, form_.png);
            return true;
        }
        if (!tiff_.Open(path) || !tiff_.StartPage(form_.tiff)) {
            failure = tiff_.Result().Message();
            return false;
        }
        return true;
    }
    bool Row(const uint8_t* row, std::string& failure) {
        if (form_.container == ConvertedForm::Container::kPng) {
            png_.WriteRows(row, 1);
            return true;
        }
        if (!tiff_.Write(row, static_cast<size_t>(form_.outputRowBytes))) {
            failure = tiff_.Result().Message();
            return false;
        }
        return true;
    }
    bool Close(std::string& failure) {
        if (form_.container == ConvertedForm::Container::kPng) {
            png_.Close();
            return true;
        }
        if (!tiff_.EndPage() || !tiff_.Close()) {
            failure = tiff_.Result().Message();
            return false;
        }
        return true;
    }

  private:
    const ConvertedForm& form_;
    parse::PngWriter png_;
    TiffWriter tiff_;
};

// The pass-through path: the stored stream, checked, into IDAT as it is.
// False when the stream fails the check (nothing is then written).
bool PassThrough(parse::Document& doc, const DrivenImage& image, const std::string& path) {
    Bytes raw;
    const parse::PipeResult r = doc.PipeRaw(
        image.entry, [&](const uint8_t* data, size_t n) { raw.insert(raw.end(), data, data + n); });
    if (!r.ok) {
        return false;
    }
    const parse::FilteredStreamReport report =
        parse::CheckFilteredStream(image.form.png, raw.data(), raw.size());
    if (!report.Ok()) {
        return false;
    }
    parse::PngWriter writer;
    writer.Open(path, image.form.png);
    writer.WriteFilteredStream(raw.data(), static_cast<size_t>(report.streamBytes));
    writer.Close();
    return true;
}

// The decoding path: whole rows out of PipeDecoded's blocks, each converted.
bool Convert(parse::Document& doc, DrivenImage& image, const ImageEntry* mask,
             const std::string& path) {
    const ConvertedForm& form = image.form;
    std::unique_ptr<parse::MaskRows> maskRows;
    if (form.mergesMask) {
        maskRows = std::make_unique<parse::MaskRows>(form.maskRowBytes);
        if (!maskRows->Spool(doc, *mask, image.failure)) {
            return false;
        }
    }
    parse::SampleConverter converter(doc, image.entry, form);
    RowOutput output(form);
    if (!output.Open(path, image.failure)) {
        return false;
    }
    Bytes row(static_cast<size_t>(form.inputRowBytes));
    Bytes out(static_cast<size_t>(form.outputRowBytes));
    size_t filled = 0;
    uint64_t rows = 0;
    const auto height = static_cast<uint64_t>(image.entry.height);
    bool writing = true;
    const parse::PipeResult r = doc.PipeDecoded(image.entry, [&](const uint8_t* data, size_t n) {
        while (n > 0 && writing && rows < height) {
            const size_t take = std::min(n, row.size() - filled);
            std::copy(data, data + take, row.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += take;
            data += take;
            n -= take;
            if (filled == row.size()) {
                converter.ConvertRow(row.data(), maskRows ? maskRows->Next() : nullptr, out.data());
                writing = output.Row(out.data(), image.failure);
                filled = 0;
                ++rows;
            }
        }
    });
    if (!r.ok || rows < height) {
        image.failure = r.ok ? "the data end after " + std::to_string(rows) + " rows" : r.reason;
        return false;
    }
    return writing && output.Close(image.failure);
}

}  // namespace

std::vector<DrivenImage> DriveExtraction(const std::string& pdf, const std::string& dir,
                                         const DriveOptions& options) {
    auto doc = parse::Document::Open(pdf, {});
    const std::vector<ImageEntry> entries = doc->WalkAll({});
    std::vector<DrivenImage> images;
    int files = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        DrivenImage image;
        image.entry = entries[i];
        if (!images.empty() && images.back().form.mergesMask &&
            entries[i].type == parse::ImageType::kSmask) {
            image.merged = true;
            images.push_back(image);
            continue;
        }
        parse::ConversionOptions conversion;
        conversion.alpha = options.alpha;
        const ImageEntry* mask = nullptr;
        if (i + 1 < entries.size() && entries[i + 1].type == parse::ImageType::kSmask &&
            entries[i + 1].parent == entries[i].object) {
            mask = &entries[i + 1];
            conversion.softMask = mask;
        }
        image.chosen = parse::ChooseForm(*doc, image.entry, conversion, image.form, image.reason);
        if (image.chosen) {
            char name[32];
            std::snprintf(name, sizeof name, "img-%03d.%s", files,
                          image.form.container == ConvertedForm::Container::kPng ? "png" : "tif");
            const std::string path = dir + "/" + name;
            if (options.passThrough && parse::PassesThrough(image.entry, image.form) &&
                PassThrough(*doc, image, path)) {
                image.passedThrough = true;
                image.path = path;
            } else if (Convert(*doc, image, mask, path)) {
                image.path = path;
            }
            ++files;
        }
        images.push_back(image);
    }
    return images;
}

Pixels ReadPng(const std::string& path) {
    Pixels p;
    const LibpngImage png = ReadWithLibpng(path);
    if (!png.ok) {
        p.error = png.error;
        return p;
    }
    p.ok = true;
    p.width = png.width;
    p.height = png.height;
    p.icc = png.iccProfile;
    p.transparency = png.transparency;
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const int stored = channels[png.colorType];
    p.channels = png.colorType == 3 ? 3 : stored;
    p.bits = png.bitDepth == 16 ? 16 : 8;
    const size_t rowBytes = png.rows.size() / std::max<uint32_t>(png.height, 1);
    for (uint32_t y = 0; y < png.height; ++y) {
        const uint8_t* row = png.rows.data() + rowBytes * y;
        for (uint64_t s = 0; s < uint64_t{png.width} * static_cast<uint64_t>(stored); ++s) {
            uint32_t v = 0;
            if (png.bitDepth == 16) {
                v = uint32_t{row[2 * s]} << 8 | row[2 * s + 1];
            } else if (png.bitDepth == 8) {
                v = row[s];
            } else {
                const uint64_t bit = s * static_cast<uint64_t>(png.bitDepth);
                v = (row[bit / 8] >> (8 - png.bitDepth - bit % 8)) & ((1u << png.bitDepth) - 1);
                if (png.colorType != 3) {
                    v = v * 255 / ((1u << png.bitDepth) - 1);
                }
            }
            if (png.colorType == 3) {
                for (int k = 0; k < 3; ++k) {
                    p.samples.push_back(v * 3 + static_cast<uint32_t>(k) < png.palette.size()
                                            ? png.palette[v * 3 + static_cast<uint32_t>(k)]
                                            : 0);
                }
            } else {
                p.samples.push_back(static_cast<uint16_t>(v));
            }
        }
    }
    return p;
}

Pixels ReadTiff(const std::string& path) {
    Pixels p;
#if PDFIMGX_HAVE_LIBTIFF
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        p.error = "libtiff cannot open " + path;
        return p;
    }
    uint16_t bits = 0;
    uint16_t spp = 0;
    uint32_t count = 0;
    void* profile = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &profile) == 1 && profile != nullptr) {
        p.icc.assign(static_cast<const char*>(profile), count);
    }
    p.channels = spp;
    p.bits = bits;
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    Bytes line(static_cast<size_t>(lineBytes));
    p.ok = bits == 8 || bits == 16;
    for (uint32_t y = 0; y < p.height && p.ok; ++y) {
        p.ok = TIFFReadScanline(tif, line.data(), y, 0) == 1;
        for (uint64_t s = 0; s < uint64_t{p.width} * spp && p.ok; ++s) {
            uint16_t v = line[s];
            if (bits == 16) {
                std::memcpy(&v, line.data() + 2 * s, 2);  // libtiff gives the host's order
            }
            p.samples.push_back(v);
        }
    }
    if (!p.ok) {
        p.error = "libtiff cannot read the samples of " + path;
    }
    TIFFClose(tif);
#else
    p.error = "built without libtiff: " + path;
#endif
    return p;
}

Pixels To8Bits(const Pixels& p) {
    Pixels q = p;
    if (p.bits == 16) {
        q.bits = 8;
        for (uint16_t& v : q.samples) {
            v = static_cast<uint16_t>(v >> 8);
        }
    }
    return q;
}

Pixels ToRgb(const Pixels& p) {
    if (p.channels != 1 && p.channels != 2) {
        return p;
    }
    Pixels q = p;
    q.channels = p.channels + 2;
    q.samples.clear();
    for (size_t i = 0; i < p.samples.size(); i += static_cast<size_t>(p.channels)) {
        q.samples.insert(q.samples.end(), 3, p.samples[i]);
        if (p.channels == 2) {
            q.samples.push_back(p.samples[i + 1]);
        }
    }
    return q;
}

std::vector<std::string> PdfImagesFiles(const std::string& pdf, const std::string& dir,
                                        const std::string& format) {
    RunOk({"pdfimages", format, pdf, dir + "/pdfimages"});
    std::vector<std::string> files;
    for (const std::string& name : ListDirectory(dir)) {
        if (name.rfind("pdfimages-", 0) == 0) {
            files.push_back(dir + "/" + name);
        }
    }
    return files;
}

}  // namespace pdfimgx::test
