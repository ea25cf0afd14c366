#pragma once
// Dates as the programs measured beside the library count them: the host's day number
// (2415019 = 30 December 1899), 0 for no valid date. Shared by the plain sides of every
// benchmark program, so that each measures the same hand-written arithmetic.

#include <cstdint>

namespace benchserver {

inline int32_t civilDayNumber(int y, int m, int d) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return 0;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > days[m - 1] + (m == 2 && leap)) return 0;
  const int yy = y - (m <= 2);
  const int era = yy / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 2440588;
}

}  // namespace benchserver
