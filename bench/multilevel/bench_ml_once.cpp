// One whole analysis of the comparison in bench_vorn_multilevel, once, for
// an instruction counter: `bench_ml_once ml|mg N groups samples`. Under
// callgrind the instructions of a run with R samples less those of a run
// with none, over R, are one bootstrap sample's, free of the machine's load.
// VELMORA_FUNC_DIR picks the engine modules, so that two builds compare.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "vorn_multilevel_library.h"

namespace mt = velmora::multilevel::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "ml") != 0 && std::strcmp(argv[1], "mg") != 0)) {
    std::fprintf(stderr, "usage: %s ml|mg N groups samples\n", argv[0]);
    return 2;
  }
  const bool multilevel = std::strcmp(argv[1], "ml") == 0;
  const int N = std::atoi(argv[2]), groups = std::atoi(argv[3]), R = std::atoi(argv[4]);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_ml_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const bt::MgModel model = bt::make_model(N, 20, 4, groups, 3);
  if (multilevel) {
    mt::MlOptions o;
    o.nbt = R;
    o.progress_mode = 1;
    o.dirp = (dir / "timer").string();
    mt::load_vorn_multilevel();
    mt::run_vorn_multilevel(model, o);
  } else {
    bt::MgOptions o;
    o.nbt = R;
    o.dirp = (dir / "timer").string();
    bt::load_vorn_mg();
    bt::run_vorn_mg(model, o);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
