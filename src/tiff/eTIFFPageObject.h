// The TIFF output format's page object: one image, stored as one strip.
//
// When it starts, the object notes where its image data begins and builds the
// processing pipeline that carries the data into the file. When it ends, it
// finishes the pipeline, fills its page's directory with the entries that
// describe the image (in ascending tag order), has the page write the
// directory directly after the data, gives the document a record of it,
// links it into the provisional chain, and finally patches the strip's
// offset and length, which only became known after the data.
#pragma once

#include <cstdint>

#include "framework/ePageObject.h"

namespace pdfimgx {

class eObjectInfo;
class ePipelineStage;
class eTIFFDirectoryEntry;
class eTIFFDirectoryRecord;
class eTIFFDocument;
class eTIFFObjectInfo;
class eTIFFPage;

class eTIFFPageObject final : public ePageObject {
  public:
    // Adopts the descriptor: an eTIFFObjectInfo, or a plain eObjectInfo,
    // whose data then passes through unchanged.
    eTIFFPageObject(eTIFFPage* owner, eObjectInfo* descriptor) noexcept;
    // Releases the pipeline; the directory record belongs to the document.
    ~eTIFFPageObject() override;

    // The shared header, then dataOffset and the pipeline. kFileSeek
    // (reported) when the file position cannot be had; SetupPipeline's codes.
    int32_t WriteHeader() override;
    // Passes the block into the pipeline: the first stage's code; kNoNextStage
    // when no pipeline was built, kNoBuffer for a block without bytes and
    // kFileShortWrite for a negative length, all without writing anything.
    int32_t WriteData(const uint8_t* buffer, int32_t length) override;
    // Ends the image: finishes the pipeline, writes the directory, records,
    // links and patches it. 0 or the first failure's code.
    int32_t WriteFooter() override;
    // Withdraws the object's directory record from the document: 0, or
    // kNotInList when the record is not listed there.
    int32_t RollBack() override;
    using ePageObject::ReportError;

    // Builds the chain for the descriptor's processingMode (kProcessPassThrough,
    // kProcessG4, kProcessPackBits; the last two set the descriptor's
    // compression) and reports its own failures: 0; kNoMemory when a stage
    // cannot be allocated; kBadProcessingMode for another mode;
    // kUnsupportedImage, with nothing built and the descriptor unchanged, for
    // an image the coding chains cannot carry (no row size, a negative
    // height, or beyond the Group 4 coder's limits).
    int32_t SetupPipeline();
    // Destroys the stages in chain order; pipeline is null afterwards.
    void ReleasePipeline();

    // One entry each, added to the page's directory.
    void AddNewSubfileType();
    void AddImageWidth();
    void AddImageLength();
    void AddBitsPerSample();
    void AddCompression();
    void AddPhotometricInterpretation();
    void AddFillOrder();
    void AddStripOffsets();
    void AddOrientation();
    void AddSamplesPerPixel();
    void AddRowsPerStrip();
    void AddStripByteCounts();
    void AddXResolution();
    void AddYResolution();
    void AddPlanarConfiguration();
    void AddT4Options();  // Group 3 data only: the descriptor's group3Options
    void AddT6Options();
    void AddResolutionUnit();
    void AddPageNumber();
    void AddInkSet();  // separated images only, with NumberOfInks
    void AddNumberOfInks();
    // Separated images of more than four inks: readers count four colour
    // samples in a separated pixel, the others must be declared extra.
    void AddExtraSamples();
    void AddIccProfile();  // when the descriptor holds a profile

    // Writes the directory's offset at the document's linkPosition.
    int32_t LinkDirectory();
    // The strip's length: the directory follows the data directly, so it is
    // the directory's offset minus dataOffset.
    int32_t PatchStripByteCounts();
    int32_t PatchStripOffsets();

    eTIFFPage* TIFFPage() const noexcept;
    eTIFFDocument* TIFFDocument() const noexcept;
    // The descriptor as a TIFF descriptor; null for a plain eObjectInfo.
    eTIFFObjectInfo* TIFFInfo() const noexcept;

    uint32_t dataOffset = 0;                          // where the image data begins
    ePipelineStage* pipeline = nullptr;               // owned, with every stage after it
    eTIFFDirectoryRecord* directoryRecord = nullptr;  // not owned: the document's list owns it

  private:
    // A new entry with these fields; null (kNoMemory reported) when it cannot be allocated.
    eTIFFDirectoryEntry* NewEntry(uint16_t tag, uint16_t type, uint32_t count);
    // Hands the entry to the page's directory (kNoMemory reported when it is not adopted).
    void Adopt(eTIFFDirectoryEntry* entry);
    // Adds an entry whose value fits in it.
    void AddValue(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    // Adds an entry whose value, `length` bytes, goes after the directory.
    void AddBlock(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* bytes,
                  uint32_t length);
    void AddRational(uint16_t tag, uint32_t numerator);
    void AddEntries();
};

}  // namespace pdfimgx
