// One whole analysis of the comparison in bench_vorn_reg, once, for an
// instruction counter: `bench_reg_once lnorm N groups samples [outputs-file
// [grid]]`, lnorm 0 for engine_basic, 1 lasso, 2 ridge at lambda 0.1 (or,
// with a grid, the cross-validation over 0, 0.1, 0.2 for each penalty). The
// outputs file takes every output buffer, so that two builds compare with
// `cmp`. Under callgrind the
// instructions of a run with R samples less those of a run with none, over
// R, are one bootstrap sample's, free of the machine's load.
// VELMORA_FUNC_DIR picks the engine modules, so that two builds compare.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "output_dump.h"
#include "vorn_reg_library.h"

namespace rt = velmora::regularized::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: %s lnorm N groups samples [outputs-file [grid]]\n", argv[0]);
    return 2;
  }
  const int lnorm = std::atoi(argv[1]), N = std::atoi(argv[2]), groups = std::atoi(argv[3]);
  const int R = std::atoi(argv[4]);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_reg_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const bt::MgModel model = bt::make_model(N, 20, 4, groups, 3);
  rt::RegOptions o;
  o.lnorm = lnorm;
  o.grid_W = o.grid_C = o.grid_B = {0.1};
  if (argc == 7) o.grid_W = o.grid_C = o.grid_B = {0, 0.1, 0.2};
  o.dirp = (dir / "timer").string();
  o.nbt = R;
  // Beside the outputs, "<file>.idx" lists each buffer's kind, number and
  // count, so that a comparison can name the buffer a value lies in.
  std::FILE* f = argc >= 6 ? std::fopen(argv[5], "wb") : nullptr;
  std::FILE* idx = argc >= 6 ? std::fopen((std::string(argv[5]) + ".idx").c_str(), "w") : nullptr;
  if (argc >= 6 && (f == nullptr || idx == nullptr)) return 1;
  auto put = [&](const char* kind, int number, const double* p, int64_t n) {
    std::fwrite(p, sizeof(double), size_t(n), f);
    std::fprintf(idx, "%s %d %lld\n", kind, number, static_cast<long long>(n));
  };
  // The samples' convergence flags, which the dump leaves out, where
  // VELMORA_FLAGS_FILE names a file: one byte a sample.
  auto put_flags = [](const std::vector<int32_t>& flags) {
    const char* flags_path = std::getenv("VELMORA_FLAGS_FILE");
    if (flags_path == nullptr) return true;
    std::FILE* g = std::fopen(flags_path, "wb");
    if (g == nullptr) return false;
    for (int32_t flag : flags) std::fputc(flag == 1 ? '1' : '0', g);
    return std::fclose(g) == 0;
  };
  if (lnorm == 0) {
    bt::load_vorn_mg();
    bt::MgCall call = bt::run_vorn_mg(model, o);
    if (f != nullptr)
      velmora::bench::for_each_output<VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS>(call.out, put);
    if (!put_flags(call.out.sample_flags())) return 1;
  } else {
    rt::load_vorn_reg();
    rt::RegCall call = rt::run_vorn_reg(model, o);
    if (f != nullptr)
      velmora::bench::for_each_output<VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS>(call.out, put);
    if (!put_flags(call.out.sample_flags())) return 1;
  }
  if (f != nullptr) std::fclose(f), std::fclose(idx);
  std::filesystem::remove_all(dir);
  return 0;
}
