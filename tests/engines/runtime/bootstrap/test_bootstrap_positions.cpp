// A group's positions from its uniforms are ceil(u * size) exactly: at
// products that are whole numbers, at the ends of (0, 1), and for the
// largest group a position can address.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <velmora/runtime.h>
#include <velmora/runtime/bootstrap/bootstrap_positions.h>

using namespace velmora::runtime;

namespace {

TEST(BootstrapPositions, AreTheCeilingsOfTheScaledUniforms) {
  const double below_one = std::nextafter(1.0, 0.0);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> any(0.0, 1.0);
  for (const double size : {1.0, 4.0, 3000.0, 30001.0, 2147483647.0}) {
    std::vector<double> u = {0.5, 0.25, 0.75, 1e-300, 4.9e-324, below_one, 1.0 / size, 2.0 / size};
    for (int k = 0; k < 200; ++k) u.push_back(any(rng));
    ArrayHolder<double> work;
    ArrayHolder<int32_t> positions;
    draw_positions(size, u.data(), int64_t(u.size()), work, positions);
    ASSERT_EQ(element_count(positions.get()), int64_t(u.size()));
    for (size_t k = 0; k < u.size(); ++k)
      EXPECT_EQ(positions->data[k], static_cast<int32_t>(std::ceil(u[k] * size))) << "u " << u[k] << " size " << size;
  }
}

}  // namespace
