/*
 * Turns one image into a TIFF strip followed by its image file directory. WriteHeader notes where
 * the strip begins and builds a chain of pipeline stages, and WriteData pushes the image bytes
 * through it. WriteFooter flushes the chain, fills and writes the page's directory behind the
 * data, lists a record of it with the document, links it into the file's chain and patches the
 * strip fields that could not be known earlier. The pipeline pointer doubles as state: while it is
 * null, data and footer calls are refused. RollBack withdraws the record of an object that has
 * ended; moving the file position back is left to the page and document.
 */
#include "tiff/eTIFFPageObject.h"

#include <cstring>

#include "framework/eDescriptors.h"
#include "framework/eErrors.h"
#include "framework/eFile.h"
#include "tiff/eBufferedFileSink.h"
#include "tiff/eFileSink.h"
#include "tiff/eG4Encoder.h"
#include "tiff/ePackBitsEncoder.h"
#include "tiff/eRowAssembler.h"
#include "tiff/eTIFFDirectory.h"
#include "tiff/eTIFFDocument.h"
#include "tiff/eTIFFPage.h"

namespace pdfimgx {

namespace {

constexpr const char* kSetupNoMemoryText =
    "Mem. allocation error in eTIFFPageObject::SetupPipeline";
constexpr const char* kFooterNoMemoryText = "Mem. allocation error in eTIFFPageObject::WriteFooter";
constexpr const char* kFooterText = "eTIFFPageObject.WriteFooter";

// Fixed values of the entries.
constexpr uint16_t kFillOrderMsbFirst = 1;
constexpr uint16_t kPlanarContiguous = 1;
constexpr uint16_t kResolutionUnitInch = 2;
// Resolutions are written as whole numbers over 1.
constexpr uint32_t kRationalDenominator = 1;

// Whether the encoding chain of `mode` can carry the image: its rows have a
// size of 1 to 2^32 - 1 bytes and a height that is not negative, and in the
// Group 4 chain the coder supports it.
bool Encodable(const eObjectInfo& info, int32_t mode) {
    // The size is held in 64 bits so that a row too long for 32 bits can be told from a short one
    // and refused.
    const uint64_t rowBytes =
        BytesPerRow(info.pixelType, info.colorModel, info.size.width, info.inks);
    if (rowBytes == 0 || rowBytes > UINT32_MAX || info.size.height < 0) {
        return false;
    }
    return mode != kProcessG4 || eG4Encoder::Supports(info);
}

}  // namespace

eTIFFPageObject::eTIFFPageObject(eTIFFPage* owner, eObjectInfo* descriptor) noexcept
    : ePageObject(owner, descriptor) {}

// Covers an object that was never ended and the early returns of WriteFooter, which leave the
// chain standing.
eTIFFPageObject::~eTIFFPageObject() { ReleasePipeline(); }

eTIFFPage* eTIFFPageObject::TIFFPage() const noexcept {
    // The constructor takes only a TIFF page.
    return static_cast<eTIFFPage*>(page);
}

eTIFFDocument* eTIFFPageObject::TIFFDocument() const noexcept { return TIFFPage()->TIFFDocument(); }

// Null when the descriptor is missing or is not a TIFF one. SetupPipeline then treats the data as
// pass-through, and the entry methods fall back to plain defaults.
eTIFFObjectInfo* eTIFFPageObject::TIFFInfo() const noexcept {
    return dynamic_cast<eTIFFObjectInfo*>(objectInfo);
}

// ---- Header and data -----------------------------------------------------------

int32_t eTIFFPageObject::WriteHeader() {
    const int32_t shared = ePageObject::WriteHeader();
    if (shared != kOk) {
        return shared;
    }
    const int64_t at = file != nullptr ? file->Tell() : -1;
    if (at < 0) {
        ReportError(kFileSeek, "eTIFFPageObject.WriteHeader");
        return kFileSeek;
    }
    // The position is taken before a stage can write, so it marks the first byte of the strip.
    // PatchStripOffsets stores it in the directory, and PatchStripByteCounts measures the strip's
    // length from it.
    dataOffset = static_cast<uint32_t>(at);
    return SetupPipeline();
}

int32_t eTIFFPageObject::WriteData(const uint8_t* buffer, int32_t length) {
    // Set before the checks, so a refused call changes the status as well.
    status = kStatusDataWritten;
    if (pipeline == nullptr) {
        return kNoNextStage;
    }
    if (length < 0) {
        return kFileShortWrite;
    }
    // An empty call with a null buffer is accepted and handed to the first stage with length 0.
    if (buffer == nullptr && length > 0) {
        return kNoBuffer;
    }
    return pipeline->Write(buffer, static_cast<uint32_t>(length));
}

// ---- Pipeline ------------------------------------------------------------------

int32_t eTIFFPageObject::SetupPipeline() {
    eTIFFObjectInfo* info = TIFFInfo();
    const int32_t mode = info != nullptr ? info->processingMode : kProcessPassThrough;
    // Pass-through needs no row handling, so the file sink is the whole chain. The descriptor's
    // compression is left as the client set it, because it describes data that arrives already
    // encoded.
    if (mode == kProcessPassThrough) {
        ePipelineStage* sink = new eFileSink(file);
        if (sink == nullptr) {
            eDestinationMallocError = 1;
            ReportError(kNoMemory, kSetupNoMemoryText);
            return kNoMemory;
        }
        pipeline = sink;
        return kOk;
    }
    // Past this test info is not null: a missing TIFF descriptor was given the pass-through mode
    // above, which has returned by now. The dereferences below rely on that.
    if (mode != kProcessG4 && mode != kProcessPackBits) {
        ReportError(kBadProcessingMode, "eTIFFPageObject.SetupProcessPipeline");
        return kBadProcessingMode;
    }
    // The rows must have a size, and the Group 4 coder must be able to code
    // them; otherwise the object is refused before anything is written.
    if (!Encodable(*info, mode)) {
        ReportError(kUnsupportedImage, "eTIFFPageObject.SetupPipeline");
        return kUnsupportedImage;
    }
    const bool g4 = mode == kProcessG4;
    // AddEntries reads this field at the footer, both for the Compression entry and to choose
    // between T4Options and T6Options, so it must name the code that this chain produces.
    info->compression = g4 ? kCompressionG4 : kCompressionPackBits;
    auto* assembler = new eRowAssembler(TIFFPage()->document);
    ePipelineStage* encoder = nullptr;
    ePipelineStage* sink = nullptr;
    if (assembler != nullptr) {
        if (g4) {
            assembler->rowsPerCall = -1;  // the coder takes every whole row of a block at once
            encoder = new eG4Encoder(info);
        } else {
            encoder = new ePackBitsEncoder();  // one row per call
        }
    }
    if (encoder != nullptr) {
        sink = new eBufferedFileSink(file);
    }
    // Each stage is created only when the one before it exists, so a null sink stands for a
    // failure of any of the three. Deleting the ones that are still null does nothing.
    if (sink == nullptr) {
        delete assembler;
        delete encoder;
        eDestinationMallocError = 1;
        ReportError(kNoMemory, kSetupNoMemoryText);
        return kNoMemory;
    }
    // The stages are joined only once all three exist: rows are assembled, then encoded, then
    // written through the buffer. From here the chain is owned through pipeline and released by
    // ReleasePipeline.
    assembler->next = encoder;
    encoder->next = sink;
    pipeline = assembler;
    return kOk;
}

void eTIFFPageObject::ReleasePipeline() {
    // The successor is read before its stage is destroyed. The loop ends with pipeline null, so a
    // second call does nothing and later WriteData or WriteFooter calls return kNoNextStage.
    while (pipeline != nullptr) {
        ePipelineStage* stage = pipeline;
        pipeline = stage->next;
        delete stage;
    }
}

// ---- Footer --------------------------------------------------------------------

int32_t eTIFFPageObject::WriteFooter() {
    // Without a pipeline no data reached the file (it was never built, or a
    // footer already ended this image): no directory is written for it.
    if (pipeline == nullptr) {
        ReportError(kNoNextStage, kFooterText);
        return kNoNextStage;
    }
    // Finish must come before the directory is written: the directory goes at the file's current
    // position, and its offset is then taken as the end of the strip.
    const int32_t finished = pipeline->Finish();
    if (finished != kOk) {
        ReportError(finished, kFooterText);
        return finished;  // the pipeline is left to the destructor
    }
    AddEntries();

    eTIFFPage* tiffPage = TIFFPage();
    // Not null here, since the page refuses to start an object when it has no directory.
    const eTIFFDirectory* directory = tiffPage->directory;
    int32_t result = tiffPage->WriteDirectory();

    // The record is made and listed even when writing the directory failed; result holds back only
    // the steps from the link onwards. RollBack can therefore withdraw this directory in either
    // case.
    auto* record = new eTIFFDirectoryRecord();
    if (record == nullptr) {
        eDestinationMallocError = 1;
        ReportError(kNoMemory, kFooterNoMemoryText);
        return kNoMemory;
    }
    // The positions are copied, so SortPages can relink the chain from the records alone, without
    // the page or its directory.
    record->offset = directory->offset;
    record->nextFieldPosition = directory->nextFieldPosition;
    record->pageNumber = tiffPage->pageInfo != nullptr ? tiffPage->pageInfo->pageNumber : 0;
    eTIFFDocument* document = TIFFDocument();
    if (!document->AddDirectory(record)) {
        ReportError(kNoMemory, kFooterNoMemoryText);
        return kNoMemory;
    }
    // Set only after the list has accepted the record, because AddDirectory destroys a record it
    // cannot list. The list owns it; this pointer tells RollBack that there is something to
    // withdraw.
    directoryRecord = record;

    if (result == kOk) {
        result = LinkDirectory();
    }
    // Must follow LinkDirectory, which still needs the old position. For the first image the link
    // goes into the header's field at 4. If its directory lies at 1008 with 17 entries, the next
    // link goes to 1008 + 2 + 17 * 12 = 1214.
    document->linkPosition = directory->nextFieldPosition;
    if (result == kOk) {
        result = PatchStripByteCounts();
    }
    if (result == kOk) {
        result = PatchStripOffsets();
    }
    if (result == kOk) {
        // The next image's data follows this directory's values.
        result = file->SeekEnd();
    }
    if (result == kOk) {
        result = ePageObject::WriteFooter();
    }
    // Runs on failure too, so a repeated WriteFooter stops at the pipeline test instead of adding
    // the entries a second time.
    ReleasePipeline();
    return result;
}

// The 4-byte fields are written with the document's WriteNextIFD, which seeks
// to a field and writes it: the same file, the same codes.
int32_t eTIFFPageObject::LinkDirectory() {
    eTIFFDocument* document = TIFFDocument();
    // This link follows the order of writing and is provisional; SortPages rewrites it in
    // page-number order at the document's footer.
    return document->WriteNextIFD(document->linkPosition, TIFFPage()->directory->offset);
}

int32_t eTIFFPageObject::PatchStripByteCounts() {
    const eTIFFDirectory* directory = TIFFPage()->directory;
    // The directory begins right behind the strip, so the difference is the strip's length: data
    // from 8 and a directory at 1008 give 1000 bytes. The directory's own bytes are not counted.
    return TIFFDocument()->WriteNextIFD(directory->stripByteCountsPosition,
                                        directory->offset - dataOffset);
}

int32_t eTIFFPageObject::PatchStripOffsets() {
    // The image is one strip, so the entry's value field holds the offset itself and patching four
    // bytes is enough.
    return TIFFDocument()->WriteNextIFD(TIFFPage()->directory->stripOffsetsPosition, dataOffset);
}

int32_t eTIFFPageObject::RollBack() {
    if (directoryRecord == nullptr) {
        return kOk;  // the object has not ended
    }
    DirectoriesList* directories = TIFFDocument()->directories;
    DirectoriesList::Node* node =
        directories != nullptr ? directories->Find(directoryRecord) : nullptr;
    if (node == nullptr) {
        return kNotInList;
    }
    // RemoveCurrent works on the cursor, so the cursor is first set to the node found. The changed
    // count of the list is what makes the document relink its chain after the roll-back.
    directories->cursor = node;
    directories->RemoveCurrent();
    delete node;  // with the record
    // The record is gone, so the pointer is cleared; a second RollBack then finds nothing to do.
    directoryRecord = nullptr;
    return kOk;
}

// ---- Entries -------------------------------------------------------------------

void eTIFFPageObject::AddEntries() {
    // The directory writes entries in the order they are added, and TIFF requires ascending tags.
    // A new entry must be inserted at its tag's place: T4Options (292) and T6Options (293), for
    // example, belong between PlanarConfiguration (284) and ResolutionUnit (296).
    AddNewSubfileType();
    AddImageWidth();
    AddImageLength();
    AddBitsPerSample();
    AddCompression();
    AddPhotometricInterpretation();
    AddFillOrder();
    AddStripOffsets();
    AddOrientation();
    AddSamplesPerPixel();
    AddRowsPerStrip();
    AddStripByteCounts();
    AddXResolution();
    AddYResolution();
    AddPlanarConfiguration();
    if (objectInfo->compression == kCompressionG3) {
        AddT4Options();
    } else if (objectInfo->compression == kCompressionG4) {
        AddT6Options();
    }
    AddResolutionUnit();
    AddPageNumber();
    if (objectInfo->colorModel == kColorModelSeparated) {
        AddInkSet();
        AddNumberOfInks();
        if (objectInfo->inks > 4) {
            AddExtraSamples();
        }
    }
    const eTIFFObjectInfo* info = TIFFInfo();
    // AddIccProfile uses the descriptor and the profile without testing them, so it depends on
    // this condition.
    if (info != nullptr && info->iccProfile != nullptr && info->iccProfileLength > 0) {
        AddIccProfile();
    }
}

// The caller owns the entry until it passes it to Adopt.
eTIFFDirectoryEntry* eTIFFPageObject::NewEntry(uint16_t tag, uint16_t type, uint32_t count) {
    auto* entry = new eTIFFDirectoryEntry();
    if (entry == nullptr) {
        eDestinationMallocError = 1;
        ReportError(kNoMemory, kFooterNoMemoryText);
        return nullptr;
    }
    entry->tag = tag;
    entry->type = type;
    entry->count = count;
    return entry;
}

void eTIFFPageObject::Adopt(eTIFFDirectoryEntry* entry) {
    // A refused entry has already been destroyed by AddEntry, so it is only reported here and must
    // not be deleted again.
    if (!TIFFPage()->directory->AddEntry(entry)) {
        ReportError(kNoMemory, kFooterNoMemoryText);
    }
}

void eTIFFPageObject::AddValue(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    eTIFFDirectoryEntry* entry = NewEntry(tag, type, count);
    if (entry == nullptr) {
        return;
    }
    entry->value = value;
    Adopt(entry);
}

// For values longer than the 4 bytes of an entry. count is in units of the field type and length
// in bytes: three SHORTs have count 3 and length 6. The bytes are copied, so callers may pass a
// local array.
void eTIFFPageObject::AddBlock(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* bytes,
                               uint32_t length) {
    eTIFFDirectoryEntry* entry = NewEntry(tag, type, count);
    if (entry == nullptr) {
        return;
    }
    auto* block = static_cast<uint8_t*>(entry->AllocBuffer(length));
    if (block == nullptr) {
        delete entry;
        eDestinationMallocError = 1;
        ReportError(kNoMemory, kFooterNoMemoryText);
        return;
    }
    std::memcpy(block, bytes, length);
    // Tells the directory's Write to place the block after the entries and to put its file offset
    // in the entry's value.
    entry->external = true;
    entry->SetBlock(block, length);
    Adopt(entry);
}

// A RATIONAL takes 8 bytes and so goes out of line. A numerator of 300 is stored as 2C 01 00 00 01
// 00 00 00, which reads as 300/1.
void eTIFFPageObject::AddRational(uint16_t tag, uint32_t numerator) {
    uint8_t bytes[8];
    PutLittleEndian32(bytes, numerator);
    PutLittleEndian32(bytes + 4, kRationalDenominator);
    AddBlock(tag, kTypeRational, 1, bytes, sizeof bytes);
}

void eTIFFPageObject::AddNewSubfileType() { AddValue(kTagNewSubfileType, kTypeLong, 1, 0); }

void eTIFFPageObject::AddImageWidth() {
    AddValue(kTagImageWidth, kTypeLong, 1, static_cast<uint32_t>(objectInfo->size.width));
}

void eTIFFPageObject::AddImageLength() {
    AddValue(kTagImageLength, kTypeLong, 1, static_cast<uint32_t>(objectInfo->size.height));
}

void eTIFFPageObject::AddBitsPerSample() {
    const uint16_t bits = TiffBitsPerSample(objectInfo->pixelType);
    const uint16_t samples = TiffSamplesPerPixel(objectInfo->colorModel, objectInfo->inks);
    if ((objectInfo->pixelType == kPixel8Bit || objectInfo->pixelType == kPixel16Bit) &&
        samples > 1) {
        // One SHORT per sample: two fit in the entry, more go after the directory.
        uint8_t perSample[2 * kMaxInks];
        for (uint16_t i = 0; i < samples; ++i) {
            perSample[2 * i] = static_cast<uint8_t>(bits);
            perSample[2 * i + 1] = 0;
        }
        if (samples == 2) {
            // Both SHORTs share the value field, the first in the low half: two 8-bit samples give
            // 0x00080008. Three samples need 6 bytes, 08 00 08 00 08 00, and take the block
            // instead.
            AddValue(kTagBitsPerSample, kTypeShort, 2, bits | uint32_t{bits} << 16);
        } else {
            AddBlock(kTagBitsPerSample, kTypeShort, samples, perSample, 2u * samples);
        }
        return;
    }
    AddValue(kTagBitsPerSample, kTypeShort, 1, bits);
}

void eTIFFPageObject::AddCompression() {
    AddValue(kTagCompression, kTypeShort, 1, TiffCompression(objectInfo->compression));
}

void eTIFFPageObject::AddPhotometricInterpretation() {
    // Group 4 code holds white and black runs, and decoders give white back as
    // 0-bits: the rows the chain of mode 1 coded are WhiteIsZero, whichever
    // polarity they came in (the coder took its white value from photometric).
    const eTIFFObjectInfo* info = TIFFInfo();
    // The test is on the processing mode, not the compression: Group 4 data that is passed through
    // was coded elsewhere and keeps the polarity its descriptor states.
    const bool coded = info != nullptr && info->processingMode == kProcessG4;
    AddValue(kTagPhotometricInterpretation, kTypeShort, 1,
             coded ? uint16_t{kTIFFPhotometricWhiteIsZero}
                   : TiffPhotometric(objectInfo->colorModel, objectInfo->photometric));
}

void eTIFFPageObject::AddFillOrder() { AddValue(kTagFillOrder, kTypeShort, 1, kFillOrderMsbFirst); }

// The 0 is a placeholder that PatchStripOffsets overwrites once the directory has been written.
void eTIFFPageObject::AddStripOffsets() { AddValue(kTagStripOffsets, kTypeLong, 1, 0); }

void eTIFFPageObject::AddOrientation() {
    const ePageInfo* pageInfo = TIFFPage()->pageInfo;
    AddValue(kTagOrientation, kTypeShort, 1,
             TiffOrientation(pageInfo != nullptr ? pageInfo->rotation : 0));
}

void eTIFFPageObject::AddSamplesPerPixel() {
    AddValue(kTagSamplesPerPixel, kTypeShort, 1,
             TiffSamplesPerPixel(objectInfo->colorModel, objectInfo->inks));
}

void eTIFFPageObject::AddRowsPerStrip() {
    // Equal to the image height, which declares the whole image as one strip; the single offset
    // and byte count depend on it.
    AddValue(kTagRowsPerStrip, kTypeLong, 1, static_cast<uint32_t>(objectInfo->size.height));
}

// Also a placeholder, filled in by PatchStripByteCounts.
void eTIFFPageObject::AddStripByteCounts() { AddValue(kTagStripByteCounts, kTypeLong, 1, 0); }

void eTIFFPageObject::AddXResolution() {
    AddRational(kTagXResolution, static_cast<uint32_t>(objectInfo->xResolution));
}

void eTIFFPageObject::AddYResolution() {
    AddRational(kTagYResolution, static_cast<uint32_t>(objectInfo->yResolution));
}

void eTIFFPageObject::AddPlanarConfiguration() {
    AddValue(kTagPlanarConfiguration, kTypeShort, 1, kPlanarContiguous);
}

void eTIFFPageObject::AddT4Options() {
    const eTIFFObjectInfo* info = TIFFInfo();
    AddValue(kTagT4Options, kTypeLong, 1, info != nullptr ? info->group3Options : 0);
}

void eTIFFPageObject::AddT6Options() { AddValue(kTagT6Options, kTypeLong, 1, 0); }

void eTIFFPageObject::AddResolutionUnit() {
    AddValue(kTagResolutionUnit, kTypeShort, 1, kResolutionUnitInch);
}

void eTIFFPageObject::AddPageNumber() {
    // Two SHORTs: the page counted from 0, then the unknown page count 0.
    const ePageInfo* pageInfo = TIFFPage()->pageInfo;
    const uint16_t number = pageInfo != nullptr ? pageInfo->pageNumber : 0;
    // Page 3 is stored as 2, with the high SHORT left 0 for the count. A page number of 0 stays 0
    // instead of wrapping below zero.
    AddValue(kTagPageNumber, kTypeShort, 2, number > 0 ? number - 1u : 0u);
}

void eTIFFPageObject::AddInkSet() {
    AddValue(kTagInkSet, kTypeShort, 1,
             objectInfo->inks == 4 ? uint16_t{kTIFFInkSetCmyk} : uint16_t{kTIFFInkSetNotCmyk});
}

void eTIFFPageObject::AddNumberOfInks() {
    AddValue(kTagNumberOfInks, kTypeShort, 1,
             TiffSamplesPerPixel(objectInfo->colorModel, objectInfo->inks));
}

void eTIFFPageObject::AddExtraSamples() {
    // ExtraSamples 0: unspecified data, one SHORT each.
    const uint16_t extra =
        static_cast<uint16_t>(TiffSamplesPerPixel(objectInfo->colorModel, objectInfo->inks) - 4);
    // AddEntries calls this for more than four inks, so the subtraction leaves a positive number.
    // Six samples give two SHORTs, which fit in the entry as 0; seven give three, a 6-byte block.
    if (extra <= 2) {
        AddValue(kTagExtraSamples, kTypeShort, extra, 0);
        return;
    }
    const uint8_t zeros[2 * kMaxInks] = {};
    AddBlock(kTagExtraSamples, kTypeShort, extra, zeros, 2u * extra);
}

void eTIFFPageObject::AddIccProfile() {
    const eTIFFObjectInfo* info = TIFFInfo();
    // TIFF keeps a value of up to 4 bytes in the entry itself, where a reader would not look for
    // an offset. The bytes are packed lowest first and padded with zeros: 01 02 03 becomes
    // 0x00030201, which is written little-endian in the original order.
    if (info->iccProfileLength <= 4) {
        uint8_t bytes[4] = {};
        std::memcpy(bytes, info->iccProfile, info->iccProfileLength);
        AddValue(kTagIccProfile, kTypeUndefined, info->iccProfileLength,
                 bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                     uint32_t{bytes[3]} << 24);
        return;
    }
    AddBlock(kTagIccProfile, kTypeUndefined, info->iccProfileLength, info->iccProfile,
             info->iccProfileLength);
}

}  // namespace pdfimgx
