// One whole analysis of the comparison in bench_vorn_mg_ho2, once, for an
// instruction counter: `bench_ho2_once engine N groups samples`, engine 0
// for engine_basic on the one-level model, 1 for engine_higher_order. Under
// callgrind the instructions of a run with R samples less those of a run
// with none, over R, are one bootstrap sample's, free of the machine's load.
// VELMORA_FUNC_DIR picks the engine modules, so that two builds compare;
// with a fifth argument engine_higher_order's output buffers are written to
// that file, so that they compare bit for bit, and VELMORA_FLAGS_FILE takes
// its samples' convergence flags.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "vorn_mg_ho2_library.h"
#include "output_dump.h"

namespace ht = velmora::higher_order::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s engine N groups samples [outputs-file]\n", argv[0]);
    return 2;
  }
  const int engine = std::atoi(argv[1]), N = std::atoi(argv[2]), groups = std::atoi(argv[3]);
  const int R = std::atoi(argv[4]);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_ho2_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const bool higher_order = engine != 0;
  const ht::Ho2Model model = ht::make_ho2_model(N, 4, higher_order ? 1 : 0, 5, groups);
  if (higher_order) {
    ht::Ho2Options o;
    o.nbt = R;
    o.dirp = (dir / "timer").string();
    ht::Ho2Call call = ht::run_vorn_mg_ho2(model, o);
    if (argc == 6 &&
        !velmora::bench::write_outputs<VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS>(argv[5],
                                                                                                        call.out))
      return 1;
    // The samples' convergence flags, which the dump leaves out, where
    // VELMORA_FLAGS_FILE names a file: one byte a sample.
    if (const char* flags_path = std::getenv("VELMORA_FLAGS_FILE")) {
      std::FILE* f = std::fopen(flags_path, "wb");
      if (f == nullptr) return 1;
      for (int32_t flag : call.out.sample_flags()) std::fputc(flag == 1 ? '1' : '0', f);
      if (std::fclose(f) != 0) return 1;
    }
  } else {
    bt::MgOptions o;
    o.nbt = R;
    o.dirp = (dir / "timer").string();
    bt::run_vorn_mg(ht::as_basic(model), o);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
