/*
 * Spreads the low thirteen bits of a flag word into logic values, one per bit.
 */
#include "core/FieldFlags.h"

host::Array GetMySQL_Field_Flag(uint32_t flags) {
  constexpr int kFlags = 13;
  host::Array result(kFlags);
  for (int k = 0; k < kFlags; ++k) result[std::size_t(k)] = host::Usual(((flags >> k) & 1u) != 0);
  return result;
}
