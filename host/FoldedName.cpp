/*
 * Tries up to 64 odd multipliers, the first a fixed constant and the rest drawn from splitmix64.
 * Each one places the keys by simulated linear probing, and the one with the fewest probe steps
 * wins. A candidate with no steps ends the search at once.
 */
#include "host/FoldedName.h"

#include <algorithm>

namespace host::foldedname {

uint64_t ChooseMultiplier(const std::vector<uint64_t>& keys, unsigned bits) {
  const std::size_t size = std::size_t(1) << bits, mask = size - 1;
  std::vector<bool> used(size);
  uint64_t best = 0, bestCost = UINT64_MAX, seed = 0x9E3779B97F4A7C15ull;
  for (int attempt = 0; attempt < 64 && bestCost > 0; ++attempt) {
    // splitmix64 for the candidates after the first (the golden-ratio multiplier)
    uint64_t m = seed;
    if (attempt > 0) {
      uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      m = (z ^ (z >> 31)) | 1;
    }
    std::fill(used.begin(), used.end(), false);
    uint64_t cost = 0;
    for (uint64_t key : keys) {
      // The top bits of the product give the first slot: with bits 4 the shift is 60, so slots run
      // 0..15.
      std::size_t i = std::size_t((key * m) >> (64 - bits));
      for (; used[i]; i = (i + 1) & mask) ++cost;
      used[i] = true;
    }
    if (cost < bestCost) best = m, bestCost = cost;
  }
  return best;
}

}  // namespace host::foldedname
