#include "support/GhostscriptFax.h"

#include <cstddef>

#include "support/TestFiles.h"

namespace pdfimgx::test {

std::string PostScriptOf(const Bitmap& page) {
    const std::string w = std::to_string(page.width);
    const std::string h = std::to_string(page.height);
    std::string ps = "%!PS\n<< /PageSize [" + w + " " + h + "] >> setpagedevice\n" + w + " " + h +
                     " scale\n" + w + " " + h + " 1 [" + w + " 0 0 -" + h + " 0 " + h +
                     "] currentfile /ASCIIHexDecode filter image\n";
    static const char kHex[] = "0123456789ABCDEF";
    // The image operator's samples are 0 for black: the rows go in inverted.
    const Bytes inverted = InvertedBitmap(page).bits;
    for (size_t i = 0; i < inverted.size(); ++i) {
        ps += kHex[inverted[i] >> 4];
        ps += kHex[inverted[i] & 15];
        ps += i % 40 == 39 ? "\n" : "";
    }
    return ps + ">\nshowpage\n";
}

ProcessResult MakeGhostscriptFaxPdf(const Bitmap& page, const GhostscriptFaxCase& c,
                                    const std::string& psPath, const std::string& pdfPath) {
    WriteFileText(psPath, PostScriptOf(page));
    const std::string parameters = "<< /MonoImageDict << /K " + std::to_string(c.k) +
                                   " /EndOfLine " + (c.endOfLine ? "true" : "false") +
                                   " /EncodedByteAlign " + (c.encodedByteAlign ? "true" : "false") +
                                   " >> >> setdistillerparams";
    return RunProcess({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                       "-dMaxInlineImageSize=0", "-dAutoFilterMonoImages=false",
                       "-dEncodeMonoImages=true", "-dMonoImageFilter=/CCITTFaxEncode",
                       "-dDownsampleMonoImages=false", "-sOutputFile=" + pdfPath, "-c", parameters,
                       "-f", psPath});
}

}  // namespace pdfimgx::test
