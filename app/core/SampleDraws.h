#pragma once
// A chain head's stored bootstrap samples kept as their draws: for each
// sample and each group, the group's rows in the order the draw took them.
// Everything else the engine stored for a sample is the data's rows and
// their standardisation, which the run's data and these draws form again.

#include <cstdint>
#include <vector>

struct SampleDraws {
  // The rows of each group in the sampling frame, groups in ascending code order.
  std::vector<std::int64_t> groupRows;
  std::int64_t samples = 0;
  // Sample after sample, group after group: each group's drawn rows, as
  // 1-based positions among that group's rows of the frame, in draw order.
  std::vector<std::int32_t> rows;

  bool empty() const { return samples == 0; }
  // The rows of one sample: every group's together.
  std::int64_t sampleRows() const;
  // The shape holds together: as many rows as the groups have, for every
  // sample, each a position among its group's rows.
  bool consistent() const;
  // True when the file holds the positions in two bytes each: every group
  // of the frame has at most 65,535 rows. The writer and the reader both
  // ask this, so a file holds the one width its groups allow.
  bool narrowPositions() const;
  // The first position of sample `s` (0-based) and group `g` (0-based).
  const std::int32_t* drawsOf(std::int64_t s, std::size_t g) const;

  bool operator==(const SampleDraws&) const = default;
};

// The most rows a group of the frame may have: positions are 32-bit.
inline constexpr std::int64_t MaxDrawnGroupRows = 0x7fffffff;
// The most rows a group may have for its positions to take two bytes.
inline constexpr std::int64_t MaxNarrowGroupRows = 0xffff;
