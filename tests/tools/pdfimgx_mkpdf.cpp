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
//   pdfimgx_mkpdf bomb KIND OUT.pdf [--mebibytes M]
//       a small PDF that asks for much memory, with one 2 x 2 gray image
//       drawn on its page besides:
//         content  the page's content inflates to M MiB (default 2048) of
//                  spaces (Flate twice)
//         name     one name token of M MiB (default 1024) in the page's
//                  content (Flate once)
//         icc      the image's ICC profile inflates to M MiB (default 4096)
//                  of zeros (Flate twice)
//         inline   the page draws M * 1000 inline images (default 400,000)
//         uses     the page draws its image M * 1000 times (default 1,000,000)
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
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
    "                                    [--quality Q] [--distinct K] [--megabytes M]\n"
    "       pdfimgx_mkpdf bomb content|name|icc|inline|uses OUT.pdf [--mebibytes M]\n";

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

// zlib's compression of the bytes `produce` hands out, a block at a time
// until it returns false.
Bytes Deflate(const std::function<bool(Bytes&)>& produce) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        throw std::runtime_error("deflateInit failed");
    }
    Bytes out;
    Bytes block;
    unsigned char buffer[1 << 16];
    bool more = true;
    while (more) {
        block.clear();
        more = produce(block);
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(block.size());
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        int status = Z_OK;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// `count` bytes: `head`, then `fill` repeated, then `tail`.
Bytes DeflateRun(const std::string& head, char fill, uint64_t count, const std::string& tail) {
    uint64_t left = count;
    bool headDone = false;
    return Deflate([&](Bytes& block) {
        if (!headDone) {
            block.assign(head.begin(), head.end());
            headDone = true;
            return true;
        }
        if (left > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, 1 << 20));
            block.assign(n, static_cast<uint8_t>(fill));
            left -= n;
            return true;
        }
        block.assign(tail.begin(), tail.end());
        return false;
    });
}

Bytes DeflateBytes(const Bytes& data) {
    bool done = false;
    return Deflate([&](Bytes& block) {
        if (!done) {
            block = data;
            done = true;
        }
        return false;
    });
}

std::string Stream(const Bytes& data, bool twice) {
    return std::string("<< /Filter ") + (twice ? "[/FlateDecode /FlateDecode]" : "/FlateDecode") +
           " /Length " + std::to_string(data.size()) + " >>";
}

int Bomb(const std::string& kind, const std::string& out, int argc, char** argv) {
    uint64_t mebibytes = kind == "content" ? 2048
                         : kind == "name"  ? 1024
                         : kind == "icc"   ? 4096
                                           : 400;
    if (argc == 2 && std::strcmp(argv[0], "--mebibytes") == 0 && std::atoi(argv[1]) > 0) {
        mebibytes = static_cast<uint64_t>(std::atoi(argv[1]));
    } else if (argc != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const uint64_t bytes = mebibytes << 20;
    PdfBuilder pdf;
    std::string colorSpace = "/DeviceGray";
    if (kind == "icc") {
        const Bytes profile = DeflateBytes(DeflateRun("", '\0', bytes, ""));
        const int32_t stream =
            pdf.AddStream("<< /N 1 /Filter [/FlateDecode /FlateDecode] /Length " +
                              std::to_string(profile.size()) + " >>",
                          profile);
        colorSpace = "[/ICCBased " + std::to_string(stream) + " 0 R]";
    }
    const int32_t image =
        pdf.AddStream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace " +
                          colorSpace + " /BitsPerComponent 8 /Length 4 >>",
                      Bytes{0, 85, 170, 255});
    const std::string draw = "q 72 0 0 72 0 0 cm /Im Do Q\n";
    Bytes content;
    std::string dictionary;
    if (kind == "content") {
        content = DeflateBytes(DeflateRun(draw, ' ', bytes, draw));
        dictionary = Stream(content, true);
    } else if (kind == "name") {
        content = DeflateRun(draw + "/", 'n', bytes, " Do\n" + draw);
        dictionary = Stream(content, false);
    } else if (kind == "icc") {
        content.assign(draw.begin(), draw.end());
        dictionary = "<< /Length " + std::to_string(content.size()) + " >>";
    } else if (kind == "inline") {
        const std::string one =
            "q 1 0 0 1 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\x20\x30\x40 EI Q\n";
        uint64_t left = mebibytes * 1000;
        content = Deflate([&](Bytes& block) {
            for (int i = 0; i < 1000 && left > 0; ++i, --left) {
                block.insert(block.end(), one.begin(), one.end());
            }
            return left > 0;
        });
        dictionary = Stream(content, false);
    } else if (kind == "uses") {
        uint64_t left = mebibytes * 1000;
        content = Deflate([&](Bytes& block) {
            for (int i = 0; i < 1000 && left > 0; ++i, --left) {
                block.insert(block.end(), draw.begin(), draw.end());
            }
            return left > 0;
        });
        dictionary = Stream(content, false);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int32_t stream = pdf.AddStream(dictionary, content);
    const int32_t page = pdf.AddObject(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im " +
        std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
    pdf.RepeatPage(page);
    pdf.WriteTo(out);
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
        if (argc >= 4 && std::strcmp(argv[1], "bomb") == 0) {
            return Bomb(argv[2], argv[3], argc - 4, argv + 4);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pdfimgx_mkpdf: %s\n", e.what());
        return 2;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
