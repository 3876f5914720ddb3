// records.h - GDSII record and data type codes, and the excess-64 real format.
#pragma once

#include <cstdint>
#include <string>

namespace gds {

// A record is: 16-bit big-endian length (header included, even, >= 4),
// record type byte, data type byte, then the data.
enum class RecordType : std::uint8_t {
  HEADER = 0x00, BGNLIB = 0x01, LIBNAME = 0x02, UNITS = 0x03, ENDLIB = 0x04,
  BGNSTR = 0x05, STRNAME = 0x06, ENDSTR = 0x07, BOUNDARY = 0x08, PATH = 0x09,
  SREF = 0x0A, AREF = 0x0B, TEXT = 0x0C, LAYER = 0x0D, DATATYPE = 0x0E,
  WIDTH = 0x0F, XY = 0x10, ENDEL = 0x11, SNAME = 0x12, COLROW = 0x13,
  TEXTNODE = 0x14, NODE = 0x15, TEXTTYPE = 0x16, PRESENTATION = 0x17,
  SPACING = 0x18, STRING = 0x19, STRANS = 0x1A, MAG = 0x1B, ANGLE = 0x1C,
  UINTEGER = 0x1D, USTRING = 0x1E, REFLIBS = 0x1F, FONTS = 0x20,
  PATHTYPE = 0x21, GENERATIONS = 0x22, ATTRTABLE = 0x23, STYPTABLE = 0x24,
  STRTYPE = 0x25, ELFLAGS = 0x26, ELKEY = 0x27, LINKTYPE = 0x28,
  LINKKEYS = 0x29, NODETYPE = 0x2A, PROPATTR = 0x2B, PROPVALUE = 0x2C,
  BOX = 0x2D, BOXTYPE = 0x2E, PLEX = 0x2F, BGNEXTN = 0x30, ENDEXTN = 0x31,
  TAPENUM = 0x32, TAPECODE = 0x33, STRCLASS = 0x34, RESERVED = 0x35,
  FORMAT = 0x36, MASK = 0x37, ENDMASKS = 0x38, LIBDIRSIZE = 0x39,
  SRFNAME = 0x3A, LIBSECUR = 0x3B,
};

enum class DataType : std::uint8_t {
  None = 0, BitArray = 1, Int16 = 2, Int32 = 3, Real4 = 4, Real8 = 5, Ascii = 6,
};

// STRANS bits (bit 0 is the most significant bit of the word).
inline constexpr std::uint16_t StransReflect = 0x8000;
inline constexpr std::uint16_t StransAbsMag = 0x0004;
inline constexpr std::uint16_t StransAbsAngle = 0x0002;

// The record's name as the messages print it ("XY"; "0x5a" when unknown).
std::string RecordName(std::uint8_t type);

// 8-byte GDSII real: sign, 7-bit exponent of 16 biased by 64, 56-bit fraction.
double DecodeReal8(const std::uint8_t* b);
// Exact for every double whose magnitude is in about 5e-79 .. 7e75 (or zero);
// false otherwise (infinity, NaN, out of range).
bool EncodeReal8(double v, std::uint8_t* b);

}  // namespace gds
