/*
 * Works on one flat list of draws, laid out sample by sample, then group by group; drawsOf relies
 * on that layout without checking it.
 */
#include "SampleDraws.h"

std::int64_t SampleDraws::sampleRows() const {
  std::int64_t n = 0;
  for (std::int64_t g : groupRows) n += g;
  return n;
}

bool SampleDraws::consistent() const {
  if (samples <= 0 || groupRows.empty()) return false;
  std::int64_t n = 0;
  for (std::int64_t g : groupRows) {
    if (g <= 0 || g > MaxDrawnGroupRows) return false;
    n += g;
  }
  // The count must match before the walk below, which would otherwise leave rows.
  if (std::uint64_t(n) * std::uint64_t(samples) != rows.size()) return false;
  const std::int32_t* at = rows.data();
  for (std::int64_t s = 0; s < samples; ++s)
    for (std::int64_t g : groupRows)
      for (std::int64_t i = 0; i < g; ++i, ++at)
        if (*at < 1 || *at > g) return false;
  return true;
}

const std::int32_t* SampleDraws::drawsOf(std::int64_t s, std::size_t g) const {
  // With groups of 3 and 2 rows, s = 2 and g = 1 give 2 * 5 + 3 = 13.
  std::int64_t offset = s * sampleRows();
  for (std::size_t k = 0; k < g; ++k) offset += groupRows[k];
  return rows.data() + offset;
}

bool SampleDraws::narrowPositions() const {
  for (std::int64_t g : groupRows)
    if (g > MaxNarrowGroupRows) return false;
  return true;
}
