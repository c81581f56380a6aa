// Code tables of the CCITT Group 4 (T.6) coder: the run-length codes of T.4
// (terminating, make-up and extended make-up codes), the mode codes of the
// two-dimensional coding, the end-of-facsimile-block code, and the 256-entry
// tables that find the colour changes of a row a byte at a time.
//
// Every code is written down as its bit pattern (a binary literal) with its
// length, row by row, and turned into the aligned forms the coder needs at
// compile time.
#pragma once

#include <cstdint>

namespace pdfimgx {

// One code as written down: `length` bits, the last of them in bit 0 of `bits`.
struct eG4CodeBits {
    uint16_t length;
    uint16_t bits;
};

// One code as the coder writes it: the first code bit in bit 15, the low bits 0.
struct eG4Code {
    uint16_t code;
    uint16_t length;
};

constexpr eG4Code AlignG4Code(eG4CodeBits c) {
    return {static_cast<uint16_t>(c.bits << (16 - c.length)), c.length};
}

// ---- Terminating codes: runs of 0 to 63 pixels ---------------------------------

inline constexpr eG4CodeBits kWhiteTerminatingBits[64] = {
    {8, 0b00110101},  // 0
    {6, 0b000111},    // 1
    {4, 0b0111},      // 2
    {4, 0b1000},      // 3
    {4, 0b1011},      // 4
    {4, 0b1100},      // 5
    {4, 0b1110},      // 6
    {4, 0b1111},      // 7
    {5, 0b10011},     // 8
    {5, 0b10100},     // 9
    {5, 0b00111},     // 10
    {5, 0b01000},     // 11
    {6, 0b001000},    // 12
    {6, 0b000011},    // 13
    {6, 0b110100},    // 14
    {6, 0b110101},    // 15
    {6, 0b101010},    // 16
    {6, 0b101011},    // 17
    {7, 0b0100111},   // 18
    {7, 0b0001100},   // 19
    {7, 0b0001000},   // 20
    {7, 0b0010111},   // 21
    {7, 0b0000011},   // 22
    {7, 0b0000100},   // 23
    {7, 0b0101000},   // 24
    {7, 0b0101011},   // 25
    {7, 0b0010011},   // 26
    {7, 0b0100100},   // 27
    {7, 0b0011000},   // 28
    {8, 0b00000010},  // 29
    {8, 0b00000011},  // 30
    {8, 0b00011010},  // 31
    {8, 0b00011011},  // 32
    {8, 0b00010010},  // 33
    {8, 0b00010011},  // 34
    {8, 0b00010100},  // 35
    {8, 0b00010101},  // 36
    {8, 0b00010110},  // 37
    {8, 0b00010111},  // 38
    {8, 0b00101000},  // 39
    {8, 0b00101001},  // 40
    {8, 0b00101010},  // 41
    {8, 0b00101011},  // 42
    {8, 0b00101100},  // 43
    {8, 0b00101101},  // 44
    {8, 0b00000100},  // 45
    {8, 0b00000101},  // 46
    {8, 0b00001010},  // 47
    {8, 0b00001011},  // 48
    {8, 0b01010010},  // 49
    {8, 0b01010011},  // 50
    {8, 0b01010100},  // 51
    {8, 0b01010101},  // 52
    {8, 0b00100100},  // 53
    {8, 0b00100101},  // 54
    {8, 0b01011000},  // 55
    {8, 0b01011001},  // 56
    {8, 0b01011010},  // 57
    {8, 0b01011011},  // 58
    {8, 0b01001010},  // 59
    {8, 0b01001011},  // 60
    {8, 0b00110010},  // 61
    {8, 0b00110011},  // 62
    {8, 0b00110100},  // 63
};

inline constexpr eG4CodeBits kBlackTerminatingBits[64] = {
    {10, 0b0000110111},    // 0
    {3, 0b010},            // 1
    {2, 0b11},             // 2
    {2, 0b10},             // 3
    {3, 0b011},            // 4
    {4, 0b0011},           // 5
    {4, 0b0010},           // 6
    {5, 0b00011},          // 7
    {6, 0b000101},         // 8
    {6, 0b000100},         // 9
    {7, 0b0000100},        // 10
    {7, 0b0000101},        // 11
    {7, 0b0000111},        // 12
    {8, 0b00000100},       // 13
    {8, 0b00000111},       // 14
    {9, 0b000011000},      // 15
    {10, 0b0000010111},    // 16
    {10, 0b0000011000},    // 17
    {10, 0b0000001000},    // 18
    {11, 0b00001100111},   // 19
    {11, 0b00001101000},   // 20
    {11, 0b00001101100},   // 21
    {11, 0b00000110111},   // 22
    {11, 0b00000101000},   // 23
    {11, 0b00000010111},   // 24
    {11, 0b00000011000},   // 25
    {12, 0b000011001010},  // 26
    {12, 0b000011001011},  // 27
    {12, 0b000011001100},  // 28
    {12, 0b000011001101},  // 29
    {12, 0b000001101000},  // 30
    {12, 0b000001101001},  // 31
    {12, 0b000001101010},  // 32
    {12, 0b000001101011},  // 33
    {12, 0b000011010010},  // 34
    {12, 0b000011010011},  // 35
    {12, 0b000011010100},  // 36
    {12, 0b000011010101},  // 37
    {12, 0b000011010110},  // 38
    {12, 0b000011010111},  // 39
    {12, 0b000001101100},  // 40
    {12, 0b000001101101},  // 41
    {12, 0b000011011010},  // 42
    {12, 0b000011011011},  // 43
    {12, 0b000001010100},  // 44
    {12, 0b000001010101},  // 45
    {12, 0b000001010110},  // 46
    {12, 0b000001010111},  // 47
    {12, 0b000001100100},  // 48
    {12, 0b000001100101},  // 49
    {12, 0b000001010010},  // 50
    {12, 0b000001010011},  // 51
    {12, 0b000000100100},  // 52
    {12, 0b000000110111},  // 53
    {12, 0b000000111000},  // 54
    {12, 0b000000100111},  // 55
    {12, 0b000000101000},  // 56
    {12, 0b000001011000},  // 57
    {12, 0b000001011001},  // 58
    {12, 0b000000101011},  // 59
    {12, 0b000000101100},  // 60
    {12, 0b000001011010},  // 61
    {12, 0b000001100110},  // 62
    {12, 0b000001100111},  // 63
};

// ---- Make-up codes: runs of 64 to 1728 pixels, row i for 64 * (i + 1) ----------

inline constexpr eG4CodeBits kWhiteMakeupBits[27] = {
    {5, 0b11011},      // 64
    {5, 0b10010},      // 128
    {6, 0b010111},     // 192
    {7, 0b0110111},    // 256
    {8, 0b00110110},   // 320
    {8, 0b00110111},   // 384
    {8, 0b01100100},   // 448
    {8, 0b01100101},   // 512
    {8, 0b01101000},   // 576
    {8, 0b01100111},   // 640
    {9, 0b011001100},  // 704
    {9, 0b011001101},  // 768
    {9, 0b011010010},  // 832
    {9, 0b011010011},  // 896
    {9, 0b011010100},  // 960
    {9, 0b011010101},  // 1024
    {9, 0b011010110},  // 1088
    {9, 0b011010111},  // 1152
    {9, 0b011011000},  // 1216
    {9, 0b011011001},  // 1280
    {9, 0b011011010},  // 1344
    {9, 0b011011011},  // 1408
    {9, 0b010011000},  // 1472
    {9, 0b010011001},  // 1536
    {9, 0b010011010},  // 1600
    {6, 0b011000},     // 1664
    {9, 0b010011011},  // 1728
};

inline constexpr eG4CodeBits kBlackMakeupBits[27] = {
    {10, 0b0000001111},     // 64
    {12, 0b000011001000},   // 128
    {12, 0b000011001001},   // 192
    {12, 0b000001011011},   // 256
    {12, 0b000000110011},   // 320
    {12, 0b000000110100},   // 384
    {12, 0b000000110101},   // 448
    {13, 0b0000001101100},  // 512
    {13, 0b0000001101101},  // 576
    {13, 0b0000001001010},  // 640
    {13, 0b0000001001011},  // 704
    {13, 0b0000001001100},  // 768
    {13, 0b0000001001101},  // 832
    {13, 0b0000001110010},  // 896
    {13, 0b0000001110011},  // 960
    {13, 0b0000001110100},  // 1024
    {13, 0b0000001110101},  // 1088
    {13, 0b0000001110110},  // 1152
    {13, 0b0000001110111},  // 1216
    {13, 0b0000001010010},  // 1280
    {13, 0b0000001010011},  // 1344
    {13, 0b0000001010100},  // 1408
    {13, 0b0000001010101},  // 1472
    {13, 0b0000001011010},  // 1536
    {13, 0b0000001011011},  // 1600
    {13, 0b0000001100100},  // 1664
    {13, 0b0000001100101},  // 1728
};

// Extended make-up codes, shared by both colours: 1792 to 2560, row i for 1792 + 64 * i.
inline constexpr eG4CodeBits kExtendedMakeupBits[13] = {
    {11, 0b00000001000},   // 1792
    {11, 0b00000001100},   // 1856
    {11, 0b00000001101},   // 1920
    {12, 0b000000010010},  // 1984
    {12, 0b000000010011},  // 2048
    {12, 0b000000010100},  // 2112
    {12, 0b000000010101},  // 2176
    {12, 0b000000010110},  // 2240
    {12, 0b000000010111},  // 2304
    {12, 0b000000011100},  // 2368
    {12, 0b000000011101},  // 2432
    {12, 0b000000011110},  // 2496
    {12, 0b000000011111},  // 2560
};

inline constexpr uint32_t kG4LongestMakeup = 2560;

// The run codes of one colour in the form the coder looks them up: the
// terminating code of a run below 64 by its length, and the make-up code of
// 64 * m for m = 1 to 40 (the colour's own codes up to 1728, then the shared
// extended ones).
struct eG4RunTable {
    eG4Code terminating[64];
    eG4Code makeup[41];
};

constexpr eG4RunTable BuildRunTable(const eG4CodeBits (&terminating)[64],
                                    const eG4CodeBits (&makeup)[27]) {
    eG4RunTable table{};
    for (int i = 0; i < 64; ++i) {
        table.terminating[i] = AlignG4Code(terminating[i]);
    }
    for (int m = 1; m <= 27; ++m) {
        table.makeup[m] = AlignG4Code(makeup[m - 1]);
    }
    for (int m = 28; m <= 40; ++m) {
        table.makeup[m] = AlignG4Code(kExtendedMakeupBits[m - 28]);
    }
    return table;
}

inline constexpr eG4RunTable kWhiteRuns = BuildRunTable(kWhiteTerminatingBits, kWhiteMakeupBits);
inline constexpr eG4RunTable kBlackRuns = BuildRunTable(kBlackTerminatingBits, kBlackMakeupBits);

// ---- Mode codes of the two-dimensional coding ----------------------------------

// VRn: a1 lies n pixels right of b1; VLn: n pixels left of it.
enum eG4Mode : uint8_t {
    kModeVL3,
    kModeVL2,
    kModeVL1,
    kModeV0,
    kModeVR1,
    kModeVR2,
    kModeVR3,
    kModePass,
    kModeHorizontal,
    kModeCount
};

inline constexpr eG4CodeBits kModeBits[kModeCount] = {
    {7, 0b0000010},  // VL3
    {6, 0b000010},   // VL2
    {3, 0b010},      // VL1
    {1, 0b1},        // V0
    {3, 0b011},      // VR1
    {6, 0b000011},   // VR2
    {7, 0b0000011},  // VR3
    {4, 0b0001},     // pass
    {3, 0b001},      // horizontal
};

// The vertical mode of a1 - b1 = d for d = -3 to 3 is mode d + 3.
constexpr eG4Mode VerticalMode(int32_t d) { return static_cast<eG4Mode>(d + 3); }

// Mode codes pre-shifted for every bit position p of the current byte: the high
// byte is OR-ed into the current byte, the low byte holds the bits that fall into
// the next one (a mode code is at most 7 bits, so two bytes always suffice).
struct eG4ShiftedModes {
    uint16_t bytes[kModeCount][8];
    uint8_t length[kModeCount];
};

constexpr eG4ShiftedModes BuildShiftedModes() {
    eG4ShiftedModes modes{};
    for (int m = 0; m < kModeCount; ++m) {
        const eG4Code aligned = AlignG4Code(kModeBits[m]);
        modes.length[m] = static_cast<uint8_t>(aligned.length);
        for (int p = 0; p < 8; ++p) {
            modes.bytes[m][p] = static_cast<uint16_t>(aligned.code >> p);
        }
    }
    return modes;
}

inline constexpr eG4ShiftedModes kShiftedModes = BuildShiftedModes();

// End of line, written twice to form the end-of-facsimile-block code.
inline constexpr eG4Code kEndOfLine = AlignG4Code({12, 0b000000000001});

// ---- Change tables ---------------------------------------------------------------

// For a byte t whose bit 7 - k is set where pixel k of a row byte differs from
// the pixel before it (the transitions of the byte), changeCount[t] is the
// number of those pixels and changePosition[t][0 .. count - 1] their indices
// 0 to 7 counted from the most significant bit; the other entries are 0. Eight
// entries per byte let the coder copy all of them at once and keep `count`.
struct eChangeTables {
    uint8_t changeCount[256];
    uint8_t changePosition[256][8];
};

constexpr eChangeTables BuildChangeTables() {
    eChangeTables tables{};
    for (int t = 0; t < 256; ++t) {
        int count = 0;
        for (int k = 0; k < 8; ++k) {
            if ((t >> (7 - k)) & 1) {
                tables.changePosition[t][count++] = static_cast<uint8_t>(k);
            }
        }
        tables.changeCount[t] = static_cast<uint8_t>(count);
    }
    return tables;
}

inline constexpr eChangeTables kChangeTables = BuildChangeTables();

}  // namespace pdfimgx
