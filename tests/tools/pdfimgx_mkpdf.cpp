// Makes the PDF files of the demo and the benchmarks from generated pictures.
//
//   pdfimgx_mkpdf sample OUT.pdf
//       three pages, each one JPEG picture (the demo's sample)
//   pdfimgx_mkpdf fax OUT.pdf [--pages N]
//       N pages (default 3) of 1728-wide text-like bilevel scans, each a
//       CCITT Group 4 stream coded by the library's own encoder
//   pdfimgx_mkpdf corpus OUT.pdf [--pages N] [--width W] [--height H]
//                                [--quality Q] [--distinct K] [--megabytes M]
//       N pages (default 200) of W x H JPEG pictures (default 1280 x 960,
//       quality 92); K different pictures (default 8) are cycled; with
//       --megabytes, as many pages as make at least M * 10^6 bytes. The file is
//       written as it is made, so its size is not bounded by memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "support/Bitmap.h"
#include "support/BitmapCoding.h"
#include "support/JpegWriter.h"
#include "support/PdfBuilder.h"

namespace {

using pdfimgx::test::Bytes;
using pdfimgx::test::EncodeJpeg;
using pdfimgx::test::PdfBuilder;
using pdfimgx::test::PdfImage;
using pdfimgx::test::SamplePicture;

constexpr char kUsage[] =
    "usage: pdfimgx_mkpdf sample OUT.pdf\n"
    "       pdfimgx_mkpdf fax OUT.pdf [--pages N]\n"
    "       pdfimgx_mkpdf corpus OUT.pdf [--pages N] [--width W] [--height H]\n"
    "                                    [--quality Q] [--distinct K] [--megabytes M]\n";

PdfImage JpegImage(int width, int height, int components, uint32_t seed, int quality) {
    return PdfImage::Jpeg(width, height,
                          EncodeJpeg(SamplePicture(width, height, components, seed), width, height,
                                     components, quality),
                          components);
}

int Sample(const std::string& out) {
    PdfBuilder pdf;
    pdf.AddImagePage(JpegImage(640, 480, 3, 1, 90));
    pdf.AddImagePage(JpegImage(480, 640, 3, 2, 90));
    pdf.AddImagePage(JpegImage(640, 400, 1, 3, 90));
    pdf.WriteTo(out);
    return 0;
}

int Fax(const std::string& out, int argc, char** argv) {
    int pages = 3;
    if (argc == 2 && std::strcmp(argv[0], "--pages") == 0 && std::atoi(argv[1]) > 0) {
        pages = std::atoi(argv[1]);
    } else if (argc != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    PdfBuilder pdf;
    for (int page = 0; page < pages; ++page) {
        // A fax page at 200 dpi: 1728 pixels wide, about 11 inches of text.
        const pdfimgx::test::Bitmap scan =
            pdfimgx::test::TextPageBitmap(1728, 2200, 24, static_cast<uint64_t>(page + 1));
        pdf.AddImagePage(PdfImage::Ccitt(scan.width, scan.height, pdfimgx::test::G4Strip(scan)));
    }
    pdf.WriteTo(out);
    return 0;
}

int Corpus(const std::string& out, int argc, char** argv) {
    int pages = 200, width = 1280, height = 960, quality = 92, distinct = 8, megabytes = 0;
    for (int i = 0; i < argc; i += 2) {
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const int value = std::atoi(argv[i + 1]);
        const std::string option = argv[i];
        int* target = option == "--pages"       ? &pages
                      : option == "--width"     ? &width
                      : option == "--height"    ? &height
                      : option == "--quality"   ? &quality
                      : option == "--distinct"  ? &distinct
                      : option == "--megabytes" ? &megabytes
                                                : nullptr;
        if (target == nullptr || value < 1) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        *target = value;
    }
    std::vector<PdfImage> pictures;
    for (int k = 0; k < distinct && (megabytes > 0 || k < pages); ++k) {
        pictures.push_back(JpegImage(width, height, 3, static_cast<uint32_t>(k + 1), quality));
    }
    PdfBuilder pdf;
    pdf.StreamTo(out);
    uint64_t bytes = 0;
    for (size_t page = 0;
         megabytes > 0 ? bytes < uint64_t{1000000} * static_cast<uint64_t>(megabytes)
                       : page < static_cast<size_t>(pages);
         ++page) {
        const PdfImage& picture = pictures[page % pictures.size()];
        pdf.AddImagePage(picture);
        bytes += picture.data.size();
    }
    pdf.Finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 3 && std::strcmp(argv[1], "sample") == 0 && argc == 3) {
            return Sample(argv[2]);
        }
        if (argc >= 3 && std::strcmp(argv[1], "fax") == 0) {
            return Fax(argv[2], argc - 3, argv + 3);
        }
        if (argc >= 3 && std::strcmp(argv[1], "corpus") == 0) {
            return Corpus(argv[2], argc - 3, argv + 3);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pdfimgx_mkpdf: %s\n", e.what());
        return 2;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
