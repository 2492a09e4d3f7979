#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "velmora/runtime.h"
#include "velmora/runtime/linalg/simd_width.h"
#include "velmora/runtime/report/text_sink.h"

using namespace velmora::runtime;

namespace {

class EngineStateTest : public ::testing::Test {
 protected:
  void SetUp() override { initialize_engine(); }
};

} // namespace

TEST_F(EngineStateTest, NanAndInitialisation) {
  EXPECT_EQ(std::bit_cast<uint64_t>(nan_value()), 0xFFF8000000000000ull);
  EXPECT_TRUE(engine_state().initialized);
  EXPECT_EQ(engine_state().random.index, 624u);
}

TEST_F(EngineStateTest, FirstUniformsOfAFreshStream) {
  const double expected[] = {0.8147236863931789, 0.9057919370756192, 0.12698681629350606,
                             0.9133758561390194, 0.6323592462254095};
  ArrayHolder<double> u(1);
  uniform_column(5, u.get());
  ASSERT_EQ(u->size[0], 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(u->data[k], expected[k]) << k;
}

TEST_F(EngineStateTest, WordsMatchTheReferenceGeneratorAcrossBlocks) {
  std::mt19937 reference; // default seed 5489
  for (int k = 0; k < 3 * 624 + 5; ++k) ASSERT_EQ(random_word(), reference()) << k;
}

// The block is twisted eight, four or one word at a time by width: each
// must give the reference words, over blocks whose twist reads words
// already rewritten in the same block.
TEST_F(EngineStateTest, TwistGivesTheReferenceWordsAtEveryWidth) {
  const SimdWidth was = simd_width();
  for (const SimdWidth width : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    set_simd_width(width);
    initialize_engine();
    std::mt19937 reference;
    for (int k = 0; k < 5 * 624 + 3; ++k)
      ASSERT_EQ(random_word(), reference()) << simd_width_name(width) << " word " << k;
  }
  set_simd_width(was);
}

TEST_F(EngineStateTest, SingleDrawsAndColumnsShareOneStream) {
  const double first = uniform_draw();
  ArrayHolder<double> u(1);
  uniform_column(2.9, u.get()); // truncated to 2 draws
  ASSERT_EQ(u->size[0], 2);
  initialize_engine();
  ArrayHolder<double> all(1);
  uniform_column(3, all.get());
  EXPECT_EQ(all->data[0], first);
  EXPECT_EQ(all->data[1], u->data[0]);
  EXPECT_EQ(all->data[2], u->data[1]);
}

// A column of uniforms is the same stream as single draws, where a column
// starts at either parity of the block, runs across blocks, and meets a
// pair of words that gives 0 (drawn again).
TEST_F(EngineStateTest, ColumnsAreSingleDrawsAcrossBlocksAndRedrawnZeros) {
  for (const uint32_t start : {0u, 1u, 600u, 623u}) {
    initialize_engine();
    for (int k = 0; k < 700; ++k) (void)random_word();  // into the second block
    RandomState& r = engine_state().random;
    r.index = start;
    // Words that temper to 0: the pair from word 610 on is a 0.
    r.mt[610] = r.mt[611] = 0;
    const RandomState before = r;
    std::vector<double> column(size_t(900));
    uniform_values(int64_t(column.size()), column.data());
    const RandomState after = r;
    r = before;
    for (size_t k = 0; k < column.size(); ++k) ASSERT_EQ(column[k], uniform_draw()) << "start " << start << " k " << k;
    EXPECT_EQ(after.index, r.index) << start;
    EXPECT_EQ(0, std::memcmp(after.mt, r.mt, sizeof(r.mt))) << start;
  }
}

// The stream moved on without forming its uniforms, and a copy of it that
// forms them, are the stream at every width: a sample loop's calling
// thread skips a sample's uniforms and its worker forms them from the copy.
// Zero pairs sit in the vector loops' reach and past a block's end.
TEST_F(EngineStateTest, SkippedAndCopiedStreamsAreTheStream) {
  const SimdWidth was = simd_width();
  for (const SimdWidth width : {SimdWidth::sse2, SimdWidth::avx2, SimdWidth::avx512}) {
    set_simd_width(width);
    for (const uint32_t start : {0u, 1u, 600u, 623u}) {
      for (const int64_t count : {int64_t(1), int64_t(7), int64_t(900)}) {
        initialize_engine();
        for (int k = 0; k < 700; ++k) (void)random_word();
        RandomState& r = engine_state().random;
        r.index = start;
        r.mt[610] = r.mt[611] = 0;
        if (start + 41 < 624) r.mt[start + 40] = r.mt[start + 41] = 0;
        const RandomState before = r;
        std::vector<double> expected(static_cast<size_t>(count)), formed(static_cast<size_t>(count));
        uniform_values(count, expected.data());
        const RandomState after = r;
        r = before;
        skip_uniforms(count);
        const std::string where = std::string(simd_width_name(width)) + " start " + std::to_string(start) +
                                  " count " + std::to_string(count);
        EXPECT_EQ(after.index, r.index) << where;
        EXPECT_EQ(0, std::memcmp(after.mt, r.mt, sizeof(r.mt))) << where;
        RandomState copy = before;
        uniform_values_from(copy, count, formed.data());
        EXPECT_EQ(0, std::memcmp(expected.data(), formed.data(), expected.size() * sizeof(double))) << where;
        EXPECT_EQ(after.index, copy.index) << where;
        EXPECT_EQ(0, std::memcmp(after.mt, copy.mt, sizeof(copy.mt))) << where;
      }
    }
  }
  set_simd_width(was);
}

TEST_F(EngineStateTest, NonPositiveCountsDrawNothing) {
  ArrayHolder<double> u(1);
  uniform_column(3, u.get());
  for (double n : {0.0, -3.0, 0.7}) {
    uniform_column(n, u.get());
    EXPECT_EQ(u->size[0], 0) << n;
  }
  std::mt19937 reference;
  reference.discard(6);
  EXPECT_EQ(random_word(), reference());
}

TEST_F(EngineStateTest, StandardStreamsAndBadIds) {
  struct IdCase {
    double id;
    std::FILE* stream;
    bool flag;
    int32_t close;
  } cases[] = {
      {0, stdin, true, -1},  {1, stdout, true, -1},  {2, stderr, true, -1},
      {3.5, nullptr, true, -1}, {-1, nullptr, true, -1}, {23, nullptr, true, -1},
      {300, nullptr, true, -1}, {3, nullptr, false, -1}, // a free slot
  };
  for (const auto& c : cases) {
    std::FILE* s = reinterpret_cast<std::FILE*>(1);
    bool flag = !c.flag;
    file_id_stream(c.id, &s, &flag);
    EXPECT_EQ(s, c.stream) << c.id;
    EXPECT_EQ(flag, c.flag) << c.id;
    EXPECT_EQ(close_file_id(c.id), c.close) << c.id;
  }
}

TEST_F(EngineStateTest, TwentySlotsThenFull) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<int8_t> ids;
  for (int k = 0; k < 20; ++k) ids.push_back(open_file_id((dir / ("f" + std::to_string(k))).string()));
  for (int k = 0; k < 20; ++k) EXPECT_EQ(ids[k], 3 + k);
  EXPECT_EQ(open_file_id((dir / "extra").string()), -1);

  std::FILE* s = nullptr;
  bool flush = false;
  file_id_stream(10, &s, &flush);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(flush);
  std::fputs("abc", s);

  EXPECT_EQ(close_file_id(10), 0);
  EXPECT_EQ(close_file_id(10), -1);
  // The freed slot is the lowest free one and is reused; its file is cut at what was written (here nothing).
  ArrayHolder<char> name(2);
  const std::string again = (dir / "f0").string();
  resize_2d(name.get(), 1, again.size());
  std::copy(again.begin(), again.end(), name->data);
  EXPECT_EQ(open_file_id(name.get()), 10);
  for (int k = 3; k <= 22; ++k) EXPECT_EQ(close_file_id(k), 0) << k;
  EXPECT_EQ(std::filesystem::file_size(dir / "f7"), 3u);
  EXPECT_EQ(std::filesystem::file_size(dir / "f0"), 0u);
  std::filesystem::remove_all(dir);
}

// A held slot takes its pieces a buffer at a time: its file is whole once
// closed, and the slot flushes every piece again when it is opened anew.
TEST_F(EngineStateTest, HeldSlotIsWholeAtCloseAndFlushesAgainWhenReopened) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_held_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "report").string();
  const int8_t id = open_file_id(path);
  ASSERT_GE(id, 3);
  hold_file_id_text(id);
  std::FILE* s = nullptr;
  bool flush = true;
  file_id_stream(id, &s, &flush);
  EXPECT_FALSE(flush);
  for (int k = 0; k < 3; ++k) put(TextSink{double(id), false}, "line %d\n", k);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(close_file_id(id), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 21u);
  EXPECT_EQ(open_file_id((dir / "next").string()), id);
  file_id_stream(id, &s, &flush);
  EXPECT_TRUE(flush);
  EXPECT_EQ(close_file_id(id), 0);
  // Standard streams and ids without a stream keep their flush.
  hold_file_id_text(1);
  hold_file_id_text(id);
  file_id_stream(1, &s, &flush);
  EXPECT_TRUE(flush);
  file_id_stream(id, &s, &flush);
  EXPECT_TRUE(flush);
  std::filesystem::remove_all(dir);
}

// A slot's file is rewritten in place, not emptied first: whatever it held
// before, once closed it holds the new text alone, longer or shorter than
// the old one, or none.
TEST_F(EngineStateTest, RewrittenFileHoldsOnlyTheNewText) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_rewrite_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "Timer.txt").string();
  auto contents = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string long_text(5000, 'x');
  const struct {
    std::string before, after;
    bool held;
  } cases[] = {
      {"Preparing the run ...\n", "Bootstrap sample #: (    1/  200)\n", false},
      {long_text + "tail\n", "short\n", false},
      {"short\n", long_text, true},
      {"some text\n", "", false},
      {"", "new\n", true},
  };
  for (const auto& c : cases) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.before;
    }
    const int8_t id = open_file_id(path);
    ASSERT_GE(id, 3);
    if (c.held) hold_file_id_text(id);
    if (!c.after.empty()) put(TextSink{double(id), false}, "%s", c.after.c_str());
    EXPECT_EQ(close_file_id(id), 0);
    EXPECT_EQ(contents(), c.after) << c.before.size() << " -> " << c.after.size();
  }
  // Cut while open, as a checkpoint file is after every mark: a reader finds
  // the marks written so far and nothing of the earlier text.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "001\n002\n003\n004\n005\n";
  }
  std::FILE* f = open_rewritten(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(end_at_written(f), 0);
  EXPECT_EQ(contents(), "");
  std::fputs("001\n", f);
  EXPECT_EQ(end_at_written(f), 0);
  EXPECT_EQ(contents(), "001\n");
  std::fputs("002\n", f);
  EXPECT_EQ(end_at_written(f), 0);
  EXPECT_EQ(contents(), "001\n002\n");
  std::fclose(f);
  EXPECT_EQ(open_rewritten((dir / "missing" / "x").string().c_str()), nullptr);
  // A file that is no regular file has nothing to cut: its close succeeds.
  if (std::filesystem::exists("/dev/null")) {
    const int8_t id = open_file_id("/dev/null");
    ASSERT_GE(id, 3);
    put(TextSink{double(id), false}, "%s", "gone\n");
    EXPECT_EQ(close_file_id(id), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(EngineStateTest, FailedOpenLeavesSlotFree) {
  EXPECT_EQ(open_file_id("/nonexistent-folder/x/y"), -1);
  std::FILE* s = nullptr;
  bool flush = true;
  file_id_stream(3, &s, &flush);
  EXPECT_EQ(s, nullptr);
}

TEST_F(EngineStateTest, ClockAndTimer) {
  double s = -1, ns = -1;
  monotonic_clock(&s, &ns);
  EXPECT_EQ(s, std::floor(s));
  EXPECT_GE(ns, 0.0);
  EXPECT_LT(ns, 1e9);
  timer_start();
  const double first = timer_elapsed();
  EXPECT_GE(first, 0.0);
  EXPECT_LT(first, 1.0);
  timer_start();
  EXPECT_LE(timer_elapsed(), 1.0);
}
