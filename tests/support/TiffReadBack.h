// libtiff reads back the TIFF files we write: every directory with its tags,
// counting whatever libtiff complains about, and the decoded image of a
// directory; and it codes the Group 4 streams the tests start from. Header-only, so that only the
// programs that link libtiff compile it.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/Bitmap.h"
#include "support/RasterLibtiff.h"
#include "support/TestFiles.h"

namespace pdfimgx::test {

// The layout of the bitmap as a Group 4 image with 0-bits white.
inline TiffLayout G4Layout(const Bitmap& image) {
    TiffLayout layout;
    layout.width = static_cast<uint32_t>(image.width);
    layout.height = static_cast<uint32_t>(image.height);
    layout.compression = COMPRESSION_CCITTFAX4;
    return layout;
}

// The Group 4 strip libtiff's own encoder codes for the bitmap (1-bits black,
// 0-bits white).
inline Bytes LibtiffG4Strip(const Bitmap& image) {
    return LibtiffEncodeStrip(G4Layout(image), image.bits);
}

// Writes the bitmap as a one-page Group 4 TIFF file of `photometric` that
// shows it (min-is-black rows inverted), at `dpi` when it is not 0. False
// when libtiff fails.
inline bool WriteG4TiffFile(const std::string& path, const Bitmap& page, uint16_t photometric,
                            float dpi = 0) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        return false;
    }
    TiffLayout layout = G4Layout(page);
    layout.photometric = photometric;
    SetTiffLayout(tif, layout);
    if (dpi != 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    Bytes rows = photometric == PHOTOMETRIC_MINISBLACK ? InvertedBitmap(page).bits : page.bits;
    const bool written =
        TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size())) >= 0;
    TIFFClose(tif);
    return written;
}

// A test name for a bilevel photometric.
inline std::string PhotometricName(uint16_t photometric) {
    return photometric == PHOTOMETRIC_MINISWHITE ? "MinIsWhite" : "MinIsBlack";
}

// Counts libtiff's errors and warnings while it lives.
class LibtiffComplaintCounter {
  public:
    LibtiffComplaintCounter()
        : oldError_(TIFFSetErrorHandler(LibtiffComplaints::Handler)),
          oldWarning_(TIFFSetWarningHandler(LibtiffComplaints::Handler)) {
        LibtiffComplaints::Count() = 0;
    }
    ~LibtiffComplaintCounter() {
        TIFFSetErrorHandler(oldError_);
        TIFFSetWarningHandler(oldWarning_);
    }
    LibtiffComplaintCounter(const LibtiffComplaintCounter&) = delete;
    LibtiffComplaintCounter& operator=(const LibtiffComplaintCounter&) = delete;

    int Count() const { return LibtiffComplaints::Count(); }

  private:
    TIFFErrorHandler oldError_;
    TIFFErrorHandler oldWarning_;
};

// The tags of one directory as libtiff reads them.
struct TiffTags {
    uint64_t offset = 0;  // of the directory
    uint32_t subfileType = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t compression = 0;
    uint16_t photometric = 0;
    uint16_t fillOrder = 0;
    uint16_t orientation = 0;
    uint16_t samplesPerPixel = 0;
    uint32_t rowsPerStrip = 0;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t planarConfig = 0;
    uint16_t resolutionUnit = 0;
    bool hasT6Options = false;
    uint32_t t6Options = 0;
    uint16_t pageNumber = 0;
    uint16_t pageCount = 0;
    uint32_t strips = 0;
    uint64_t stripOffset = 0;
    uint64_t stripByteCount = 0;
};

struct TiffReadBack {
    bool opened = false;
    int complaints = 0;                 // errors and warnings libtiff reported
    std::vector<TiffTags> directories;  // in chain order
};

inline TiffTags ReadTiffTags(TIFF* tif) {
    TiffTags tags;
    tags.offset = TIFFCurrentDirOffset(tif);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &tags.subfileType);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tags.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tags.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &tags.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &tags.fillOrder);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &tags.orientation);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &tags.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &tags.yResolution);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &tags.planarConfig);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &tags.resolutionUnit);
    if (tags.compression == COMPRESSION_CCITTFAX4) {
        tags.hasT6Options = TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &tags.t6Options) == 1;
    }
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &tags.pageNumber, &tags.pageCount);
    tags.strips = TIFFNumberOfStrips(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 && offsets != nullptr) {
        tags.stripOffset = offsets[0];
    }
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts != nullptr) {
        tags.stripByteCount = counts[0];
    }
    return tags;
}

// Opens the file with libtiff and walks every directory with TIFFReadDirectory.
inline TiffReadBack ReadTiffFile(const std::string& path) {
    TiffReadBack back;
    const LibtiffComplaintCounter counter;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif != nullptr) {
        back.opened = true;
        do {
            back.directories.push_back(ReadTiffTags(tif));
        } while (TIFFReadDirectory(tif) == 1);
        TIFFClose(tif);
    }
    back.complaints = counter.Count();
    return back;
}

// The decoded strip of directory `index` (its rows, as libtiff's decoder
// returns them). False when libtiff cannot decode it or complains. The file is
// opened with strip chopping off ("rc"): libtiff would otherwise present a
// large uncompressed strip as several, and strip 0 would be only its start.
inline bool DecodeTiffImage(const std::string& path, uint16_t index, Bytes* rows) {
    const LibtiffComplaintCounter counter;
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    if (tif == nullptr) {
        return false;
    }
    bool ok = TIFFSetDirectory(tif, index) == 1;
    if (ok) {
        rows->assign(static_cast<size_t>(TIFFStripSize(tif)), 0);
        ok = TIFFReadEncodedStrip(tif, 0, rows->data(), static_cast<tmsize_t>(rows->size())) ==
             static_cast<tmsize_t>(rows->size());
    }
    TIFFClose(tif);
    return ok && counter.Count() == 0;
}

}  // namespace pdfimgx::test
