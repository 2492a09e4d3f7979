// The inputs every entry point takes alike, prepared as a caller prepares
// them: the text arguments with their sizes and the shared-bootstrap arrays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <velmora/api/run_counts.h>

namespace velmora::engine_testing {

// The number of distinct group codes; an empty grouping column is one group.
inline int group_count(const std::vector<double>& G) {
  // NaN codes form one group, as the engines code them; they cannot be sorted.
  std::vector<double> codes;
  bool nan = false;
  for (double g : G) {
    if (std::isnan(g)) nan = true;
    else codes.push_back(g);
  }
  std::sort(codes.begin(), codes.end());
  return G.empty() ? 1 : int(std::unique(codes.begin(), codes.end()) - codes.begin()) + int(nan);
}

// A name list as one text, each name followed by a blank.
inline std::string name_text(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += n + " ";
  return s;
}

// Timer folder, model name and the two name lists, each with its size
// pair; the engine splits the name texts in place.
struct CallTexts {
  std::string dirp, nmdl;
  std::vector<char> nz, nr;
  int32_t dirp_size[2], nmdl_size[2], nz_size[2], nr_size[2];

  CallTexts(const std::string& folder, const std::string& model,
            const std::vector<std::string>& indicators, const std::vector<std::string>& components)
      : dirp(folder), nmdl(model), nz(text(indicators)), nr(text(components)),
        dirp_size{1, int32_t(folder.size())}, nmdl_size{1, int32_t(model.size())},
        nz_size{1, int32_t(indicators.size())}, nr_size{1, int32_t(components.size())} {}

 private:
  static std::vector<char> text(const std::vector<std::string>& names) {
    const std::string s = name_text(names);
    std::vector<char> t(s.begin(), s.end());
    t.push_back('\0');
    return t;
  }
};

// The five shared-bootstrap arrays (3, 3, 3, 2 and 2 size entries): one-element
// dummies with zero sizes unless a run stores its samples (unit sizes) or
// reuses given ones.
class SharedBootstrapArgs {
 public:
  SharedBootstrapArgs() {
    for (int k = 0; k < 5; ++k) {
      data[k] = dummy_ + k;
      size[k] = k < 3 ? none3_ : none2_;
    }
  }
  SharedBootstrapArgs(const SharedBootstrapArgs&) = delete;
  SharedBootstrapArgs& operator=(const SharedBootstrapArgs&) = delete;

  void store() {
    for (int k = 0; k < 5; ++k) size[k] = k < 3 ? store3_ : store2_;
  }
  void reuse(const double* const (&arrays)[5], const int32_t* const (&sizes)[5]) {
    for (int k = 0; k < 5; ++k) {
      data[k] = arrays[k];
      size[k] = sizes[k];
    }
  }
  // The run keeps each sample's draw alone.
  void store_draws() { size[0] = store_draws_; }
  // The run replays the samples of `draws` (N x samples x 1, sizes `sizes`).
  void replay_draws(const double* draws, const int32_t* sizes) {
    size[0] = replay_draws_;
    data[1] = draws;
    size[1] = sizes;
  }

  const double* data[5];
  const int32_t* size[5];

 private:
  double dummy_[5] = {};
  int32_t none3_[3] = {0, 0, 0}, none2_[2] = {0, 0};
  int32_t store3_[3] = {1, 1, 1}, store2_[2] = {1, 1};
  int32_t store_draws_[3] = {0, 0, api::store_draws_mode}, replay_draws_[3] = {0, 0, api::replay_draws_mode};
};

}  // namespace velmora::engine_testing
