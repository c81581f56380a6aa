// The writer of CCITT fax images (row 4 of g_FileType): wraps the stream of
// an image whose filter is /CCITTFaxDecode into a one-page TIFF file. The
// stream is already coded, so it is handed through unchanged: the writer
// describes one page with one bilevel image at 300 pixels per inch, and the
// TIFF writer builds the file around the bytes (one directory, one strip).
//
// The image's own dictionary (its /DecodeParms, as ReadImageParameters reads
// them) says how the file describes the code:
//   /K < 0        Group 4: Compression 4.
//   /K >= 0       Group 3 (0, the default, one-dimensional; above 0 with
//                 two-dimensional rows). TIFF readers find the rows of
//                 Group 3 data by its end-of-line codes, so the data must
//                 have them (/EndOfLine true, or data that begins with one):
//                 Compression 3 with T4Options bit 0 for /K > 0 and bit 2
//                 (fill bits before each end-of-line code) for
//                 /EncodedByteAlign true. One-dimensional rows without those
//                 codes that each begin on a byte (/EncodedByteAlign true) are
//                 what Compression 2 holds. Other Group 3 data no TIFF
//                 compression can hold: the image is refused.
// The code holds white and black runs. A PDF viewer shows the white runs
// white unless either /BlackIs1 true or an inverting /Decode [1 0] says
// otherwise (both cancel out): PhotometricInterpretation WhiteIsZero, else
// BlackIsZero, so that the TIFF shows what the viewer shows.
//
// The writer drives the TIFF writer through three calls: BeginTIFFOutput
// opens the file and starts the page and its image, WriteTIFFData passes each
// block of the stream, EndTIFFOutput ends them. While they run, the
// library-wide g_Destination is the TIFF writer's destination. One TIFF image
// can be in conversion at a time in the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdfimgx.h"
#include "platform/FileIdentity.h"
#include "scan/ImageDictionary.h"
#include "tiff/TiffWriter.h"

namespace pdfimgx {

class eDestination;

// The destination of the image being converted: set by BeginTIFFOutput, null
// outside a conversion.
extern eDestination* g_Destination;

// Converts the stream [streamStart, streamEnd) of `pdf` into the TIFF file
// `outputPath`, with the image's width and height. Returns 1 when the file is
// complete and 0 when no complete TIFF resulted; then no file is left, and
// LastWriterReport() says why (`failure`, naming the image or the file, and
// `error`, the errno of the failed system call). A null argument gives 0. A
// FileError from reading the PDF is passed on, after the partial output was
// deleted. The output is never the PDF itself.
int32_t WriteTIFFG4(PdfFile* pdf, const char* outputPath, const ImageStreamInfo* info);

// How a CCITT image's stream is stored in a TIFF file.
struct CcittStorage {
    int32_t compression = kCompressionG4;  // kCompressionG4, kCompressionG3 or kCompressionCcittRle
    uint32_t group3Options = 0;            // eT4Options of kCompressionG3
    uint8_t photometric = kPhotometricWhiteIsZero;
    std::string refusal;  // not empty: the stream cannot be stored, and why
};

// The storage of a stream with these parameters whose data begins with the
// `length` bytes at `head` (two are enough).
CcittStorage CcittStorageOf(const ImageParameters& parameters, const uint8_t* head, size_t length);

// Opens the TIFF file (refusing the file `input` names, and the run's inputs,
// when given), and starts the page and its image as `page` describes them.
// Returns 0 or the first failure's code (kNoMemory when an object could not be
// allocated: then nothing is written). g_Destination is the writer's destination from here on, null
// when it could not be allocated.
int32_t BeginTIFFOutput(const char* path, const TiffPageSpec& page,
                        const platform::FileIdentity* input, const RunInputs* runInputs = nullptr);
// The same for a Group 4 image of width x height pixels, WhiteIsZero, at 300
// pixels per inch.
int32_t BeginTIFFOutput(const char* path, int32_t width, int32_t height);

// One block of the image. 0, or the failure's code, recorded in the
// destination (unless the destination recorded it already); kNoMemory
// without a conversion.
int32_t WriteTIFFData(const uint8_t* buffer, int32_t length);

// Ends the image, the page and the document, stopping at the first failure,
// and releases the file: kept when it is complete, deleted otherwise.
// 0 only when the file is complete; otherwise the first failure's code
// (kNoMemory without a conversion), and `result`, when given, says why.
int32_t EndTIFFOutput(TiffWriterResult* result = nullptr);

// Discards the conversion in progress, if any: its file is deleted.
void AbandonTIFFOutput() noexcept;

}  // namespace pdfimgx
