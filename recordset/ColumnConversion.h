#pragma once
// How the server's text of one field becomes a host value. A field's description (its MySQL type,
// reported length, decimals and flags, and the connection's modes for TIMESTAMP and DATETIME)
// decides once its type letter, the length and decimals that DbStruct shows, and the conversions:
// the single-value one that FIELDGET applies, the block one that a block read applies to a whole
// column, and the blank a field reads as when there is no current row. The two conversions differ
// only for a number with decimals, which a single read gives the field's display format (a value
// read alone is read to be shown); a block read gives the plain number, the value GetRows and Data
// answer for every row. Dates are read in the fixed form YYYY-MM-DD, passed
// explicitly: no conversion reads or changes the process-wide date format.
//
// Threads: a plain value; its conversions change nothing shared, so threads may convert at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/Symbol.h"
#include "host/Usual.h"
#include "recordset/TypeLetter.h"

class ColumnConversion {
 public:
  using Letter = TypeLetter;
  // A block conversion: one routine per column, chosen once, applied to every row's text. The
  // row's strings and date-time objects go to its pack (host/Pack.h) when it has room for them.
  using Block = host::Usual (*)(std::string_view text, host::Pack& pack);

  ColumnConversion() = default;
  // The conversion of a field the server described; type is its MySQL type number
  // (enum_field_types), flags its field flags.
  ColumnConversion(uint32_t type, uint64_t length, uint64_t decimals, uint32_t flags,
                   const host::Symbol& modeTimeStamp, const host::Symbol& modeDateTime);

  Letter letter() const noexcept { return letter_; }
  // The length and decimals as the field's description shows them (full width: the largest
  // blobs report more than a signed 32-bit number holds).
  uint64_t length() const noexcept { return length_; }
  uint64_t decimals() const noexcept { return decimals_; }

  host::Usual single(std::string_view text) const;
  Block block() const noexcept;
  // Whether the block conversion may take room in a row's pack, and the room it takes for this
  // text at most.
  bool mayPack() const noexcept { return packsText_ || packRoom_ > 0; }
  std::size_t packRoom(std::string_view text) const noexcept {
    return packsText_ ? host::Usual::PackRoom(text.size()) : packRoom_;
  }
  host::Usual blank() const;

 private:
  Letter letter_ = Letter::Text;
  bool dateTimeType_ = false;  // TIMESTAMP or DATETIME: a date is the first 10 characters
  bool bits_ = false;          // BIT: the value's bytes, not its digits
  bool packsText_ = false;     // the block conversion makes a string of the text
  uint16_t packRoom_ = 0;      // else the room its value takes in a pack, whatever the text
  uint64_t length_ = 0;
  uint64_t decimals_ = 0;
  // The display format a single read gives a number with decimals, clamped to what it holds.
  int32_t floatLength_ = 0;
  int32_t floatDecimals_ = 0;
};
