// Row coder of the CCITT Group 4 (T.6) encoder: codes uncompressed bilevel rows
// two-dimensionally, each row against the one above it (the first against an
// all-white row), with pass, vertical and horizontal modes only, no end-of-line
// codes and no padding between rows; the last row is followed by the
// end-of-facsimile-block code and 0-bits up to the next byte.
//
// Input rows hold one bit per pixel, the first pixel in the most significant
// bit, (width + 7) / 8 bytes a row. Pixels whose bit equals `whiteValue` are
// white. The fill bits after the last pixel of a row are not image data: they
// are read as copies of the last pixel, so they never add a change.
//
// The coder keeps what survives from one call to the next: the two lists of
// changing elements, the bit position in the last output byte and the row
// counter. Its output area is the encoder stage's; codes are OR-ed into it, so
// every byte after the current one is kept zero.
#pragma once

#include <cstdint>

#include "framework/eObject.h"

namespace pdfimgx {

class eG4Coder final : public eObject {
  public:
    // Size of the output area the coder writes one call's codes into.
    static constexpr uint32_t kOutputAreaSize = 64000;
    // Positions are 16-bit signed values and rows are counted in 16 bits.
    static constexpr int32_t kMaxWidth = 32767;
    static constexpr int32_t kMaxHeight = 65535;

    eG4Coder() noexcept = default;
    ~eG4Coder() override;  // frees workArea

    eG4Coder(const eG4Coder&) = delete;
    eG4Coder& operator=(const eG4Coder&) = delete;

    // Prepares a new image from whiteValue, width, height and bytesPerRow.
    // Returns 1 when the coder is usable and 0 when its work area cannot be
    // allocated. A width of 0, or one above kMaxWidth, gets no work area and
    // leaves `ready` false: such a coder codes nothing.
    int32_t Init() noexcept;

    // Codes up to `rowsInCall` whole rows of `data` (never more than `length`
    // holds) into `output`, an area of kOutputAreaSize bytes whose first
    // `lastLength` bytes the caller has handed on after the previous call.
    // Returns the number of whole coded bytes now at the front of `output`; a
    // partial last byte stays behind them for the next call. `rowsInCall` is
    // decreased by the rows coded. When the area has no room for another row,
    // the call stops early with `restartPending` set: the caller hands the
    // bytes on and calls again with the remaining rows.
    uint32_t Encode(const uint8_t* data, uint32_t length, uint8_t* output) noexcept;

    // The most bytes one row can add to the area, EOFB included, counted from
    // the byte that holds the current bit position (see RowBound in the source).
    uint32_t RowBound() const noexcept;

    uint8_t whiteValue = 0;       // bit value of a white pixel, 0 or 1
    uint32_t width = 0;           // pixels per row
    uint32_t height = 0;          // rows of the image
    uint32_t bytesPerRow = 0;     // (width + 7) / 8
    int32_t rowsDone = 0;         // rows coded so far: the index of the next row
    uint32_t rowsInCall = 1;      // rows left to code in the current call
    uint16_t bitPosition = 0;     // bits used in the current output byte, from the top
    uint16_t restartPending = 0;  // the last call stopped for lack of room
    bool ready = false;           // workArea exists
    int16_t* workArea = nullptr;  // owned: the two changing-element lists
    uint32_t lastLength = 0;      // whole bytes returned by the previous call

  private:
    uint32_t EncodeRow(int32_t r, const uint8_t* row, uint8_t* output) noexcept;
    void FindChanges(const uint8_t* row, int16_t* list) const noexcept;
    uint8_t* CodeRow(const int16_t* current, int16_t* reference, uint8_t* out,
                     uint32_t& bit) const noexcept;

    int16_t* ListA() const noexcept { return workArea + 3; }
    int16_t* ListB() const noexcept { return workArea + width + 11; }
};

}  // namespace pdfimgx
