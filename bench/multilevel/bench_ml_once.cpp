// One whole analysis of the comparison in bench_vorn_multilevel, once, for
// an instruction counter: `bench_ml_once ml|mg N groups samples`. Under
// callgrind the instructions of a run with R samples less those of a run
// with none, over R, are one bootstrap sample's, free of the machine's load.
// VELMORA_FUNC_DIR picks the engine modules, so that two builds compare.
// With an outputs file every output buffer is written there, so that two
// builds (or two thread counts) can be compared bit for bit; `store` after
// it runs in store mode, `reuse` runs a store run and then one that reuses
// its samples, and writes the second. After the outputs the dump holds the
// bootstrap samples' convergence flags (int32 each, ml only); with
// VELMORA_DUMP_INDEX naming a file, each output's kind, number and count
// go there, one line each, so that a comparison can tell them apart.
// VELMORA_ONCE_CEPS and VELMORA_ONCE_ITMAX set the tolerance and the
// iteration limit of both engines (so that some samples stop unsettled).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "output_dump.h"
#include "vorn_multilevel_library.h"

namespace mt = velmora::multilevel::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if ((argc < 5 || argc > 7) || (std::strcmp(argv[1], "ml") != 0 && std::strcmp(argv[1], "mg") != 0)) {
    std::fprintf(stderr, "usage: %s ml|mg N groups samples [outputs-file [store|reuse]]\n", argv[0]);
    return 2;
  }
  const bool multilevel = std::strcmp(argv[1], "ml") == 0;
  const int N = std::atoi(argv[2]), groups = std::atoi(argv[3]), R = std::atoi(argv[4]);
  const bool store = argc == 7 && std::strcmp(argv[6], "store") == 0;
  const bool reuse = argc == 7 && std::strcmp(argv[6], "reuse") == 0;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_ml_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const bt::MgModel model = bt::make_model(N, 20, 4, groups, 3);
  std::FILE* f = argc >= 6 ? std::fopen(argv[5], "wb") : nullptr;
  if (argc >= 6 && f == nullptr) return 1;
  const char* index_path = std::getenv("VELMORA_DUMP_INDEX");
  std::FILE* index = f != nullptr && index_path != nullptr ? std::fopen(index_path, "w") : nullptr;
  auto put = [f, index](const char* kind, int e, const double* p, int64_t n) {
    std::fwrite(p, sizeof(double), size_t(n), f);
    if (index != nullptr) std::fprintf(index, "%s %d %lld\n", kind, e, (long long)n);
  };
  const char* ceps = std::getenv("VELMORA_ONCE_CEPS");
  const char* itmax = std::getenv("VELMORA_ONCE_ITMAX");
  auto limits = [&](auto& o) {
    if (ceps != nullptr) o.ceps = std::atof(ceps);
    if (itmax != nullptr) o.itmax = std::atof(itmax);
  };
  if (multilevel) {
    mt::MlOptions o;
    limits(o);
    o.nbt = R;
    o.store = store && R > 0;
    o.progress_mode = 1;
    o.dirp = (dir / "timer").string();
    mt::load_vorn_multilevel();
    bt::MgStoredSamples stored;
    if (reuse && R > 0) {
      o.store = true;
      mt::MlCall first = mt::run_vorn_multilevel(model, o);
      stored = mt::stored_samples(first);
      o.store = false;
      o.stored = &stored;
    }
    mt::MlCall call = mt::run_vorn_multilevel(model, o);
    if (f != nullptr) {
      std::fwrite(call.out.converged(), sizeof(int32_t), 1, f);
      velmora::bench::for_each_output<VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS,
                                      VORN_MULTILEVEL_ETC_OUTPUTS>(call.out, put);
      const std::vector<int32_t> flags = call.out.sample_flags();
      std::fwrite(flags.data(), sizeof(int32_t), flags.size(), f);
      if (index != nullptr) std::fprintf(index, "flags 0 %lld\n", (long long)flags.size());
    }
  } else {
    bt::MgOptions o;
    limits(o);
    o.nbt = R;
    o.store = store && R > 0;
    o.dirp = (dir / "timer").string();
    bt::load_vorn_mg();
    bt::MgCall call = bt::run_vorn_mg(model, o);
    if (f != nullptr) {
      velmora::bench::for_each_output<VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS>(call.out, put);
    }
  }
  if (f != nullptr) std::fclose(f);
  if (index != nullptr) std::fclose(index);
  std::filesystem::remove_all(dir);
  return 0;
}
