// One multi-page TIFF file written through the document output framework,
// for callers that do not drive the framework themselves: the TIFF G4 writer
// of the extraction, `pdfimgx tiff`, the tests, and writers of CCITT and
// other images still to come. Like a codec's context it takes a file name,
// then per page a description and the image's bytes in blocks, and gives one
// result that says in words why the file could not be written.
//
// Call order: Open, then per page StartPage, Write (any number of blocks,
// of any size), EndPage, and finally Close. Every call is passed on to the
// framework's destination, which refuses what its state does not allow; the
// first failure is the result, and what fails after it follows from it. The
// file is kept only when Close completes it: after any failure, and when the
// writer is abandoned or destroyed before Close, it is deleted (where a
// symbolic link at its name leads; the link is left).
//
// Data. A page of processing mode kProcessPassThrough takes its image as it
// is to be stored (already coded, as `compression` says, or uncompressed);
// modes kProcessG4 and kProcessPackBits take uncompressed rows, in blocks
// that need not hold whole rows, and code them.
//
// Memory. An allocation that fails anywhere in the framework sets the
// process-wide eDestinationMallocError, which is never cleared: from then on
// every destination refuses its calls, so every later TIFF file of the
// process fails (OutOfMemory() in its result) without being created. A
// caller that meets it should stop writing TIFF files.
//
// The writer holds no state outside itself; writers of different files may
// be used one after another or side by side in one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "pdfimgx.h"
#include "platform/FileIdentity.h"

namespace pdfimgx {

class eDestination;
class eFile;

// One page's image as the caller describes it: the fields of the page and
// object descriptors the TIFF document reads.
struct TiffPageSpec {
    uint16_t pageNumber = 1;    // counted from 1; the file's directories are in this order
    int32_t rotation = 0;       // degrees; the TIFF Orientation
    int32_t width = 0;          // pixels per row
    int32_t height = 0;         // rows
    int32_t xResolution = 300;  // pixels per inch
    int32_t yResolution = 300;
    int32_t pixelType = kPixel1Bit;                 // ePixelType
    int32_t colorModel = kColorModelGray;           // eColorModel
    uint8_t photometric = kPhotometricWhiteIsZero;  // ePhotometric, for one-sample images
    int32_t compression = kCompressionNone;         // eCompression of pass-through data
    int32_t processingMode = kProcessPassThrough;   // eProcessingMode
    uint32_t group3Options = 0;                     // eT4Options of kCompressionG3 data
    int32_t inks = 4;        // kColorModelSeparated: samples per pixel, 1 .. kMaxInks
    std::string iccProfile;  // the ICC profile of the samples (the ICCProfile tag); "" none
};

// How writing the file ended.
struct TiffWriterResult {
    int32_t code = kOk;        // eErrorCode of the first failure; kOk when there was none
    int error = 0;             // errno of the system call that failed, 0 when none did
    bool outOfMemory = false;  // an allocation failed (in this file or before it)
    bool locked = false;       // another opener holds the file locked
    bool isInput = false;      // the file is the input the caller protected, or one of the run's
    std::string runInput;      // isInput: the name of the run's input it is ("" the protected one)
    std::string path;          // the file, as Open was given it
    std::string entry;         // the framework's message recorded with the code, when it has one

    bool Ok() const noexcept { return code == kOk; }
    // Why, without the file's name: "cannot create: No such file or
    // directory", "cannot write: File too large", "locked by another opener".
    std::string Reason() const;
    // Why, naming the file: "cannot create /dir/x.TIF: No such file or
    // directory", "cannot write out.tif: No space left on device",
    // "/dir/x.TIF: locked by another opener". Out of memory names no file.
    std::string Message() const;
};

// When a TIFF file is committed to the disk (fsync): after each page, as the
// framework does by its rule (the TIFF G4 writer); once when the document
// ends (a multi-page file: a failed flush still fails the file); or never,
// the flush left to the system as for the other image files written.
enum class TiffCommit { kEachPage, kAtClose, kNever };

class TiffWriter final {
  public:
    // Bytes handed to the framework in one call; Write splits longer blocks.
    static constexpr size_t kMaxCall = INT32_MAX;

    TiffWriter() noexcept = default;
    // Deletes the file unless Close completed it.
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // Creates the file (mode 0666 less the umask), or opens the one at its
    // name, takes an exclusive lock on it without waiting, and only then cuts
    // it and writes the TIFF header. When `input` is given, a file of that
    // identity (the input the pages come from, under whatever name) is
    // refused and left as it is, and so is a file among `runInputs` (the
    // other inputs of the run, when given). False on failure (see Result());
    // then no file was changed that was there before. A file the writer was
    // still writing is abandoned first.
    bool Open(const std::string& path, const platform::FileIdentity* input = nullptr,
              TiffCommit commit = TiffCommit::kEachPage, const RunInputs* runInputs = nullptr);
    // Starts a page and its one image.
    bool StartPage(const TiffPageSpec& page);
    // The next `length` bytes of the page's image.
    bool Write(const uint8_t* data, size_t length);
    // Ends the image and the page: its directory is written (and the file
    // committed to the disk, with TiffCommit::kEachPage).
    bool EndPage();
    // Ends the document (the directories are chained in page order) and
    // releases the file: kept when it is complete, deleted otherwise. True
    // when it is complete.
    bool Close();
    // Discards the file: it is deleted. Nothing is written after it.
    void Abandon() noexcept;

    // The first failure; Ok() while there was none.
    const TiffWriterResult& Result() const noexcept { return result_; }
    // The code the writer's last call of the framework returned: the first
    // failure, or one that followed from it.
    int32_t LastCode() const noexcept { return lastCode_; }

    // The destination the writer drives, between Open and Close; null
    // otherwise. For the library-wide g_Destination of the TIFF G4 writer
    // and for tests of the framework: other callers go through the writer.
    eDestination* Destination() const noexcept { return destination_; }

  private:
    // Runs one call of the destination, records a failure the framework only
    // returned, and notes the first failure. False when the call failed.
    template <typename Call>
    bool Run(const char* text, Call call);
    // Notes `code` as the result unless a failure was noted before.
    void NoteFailure(int32_t code);
    // A framework object of the writer's own could not be allocated (the
    // allocation flag is set, so the destination aborts the file): false.
    bool OutOfMemory();
    eFile* File() const noexcept;
    // Destroys the destination: a document with a failure recorded is
    // aborted (its file deleted), a complete one ended.
    void Release() noexcept;

    eDestination* destination_ = nullptr;  // owned, with its document
    TiffWriterResult result_;
    int32_t lastCode_ = kOk;
    bool closed_ = false;  // Close completed the file
    TiffCommit commit_ = TiffCommit::kEachPage;
    std::string pageIccProfile_;  // the page's profile, which its descriptor points at
};

}  // namespace pdfimgx
