// One whole analysis of the comparison in bench_vorn_reg, once, for an
// instruction counter: `bench_reg_once lnorm N groups samples`, lnorm 0 for
// engine_basic, 1 lasso, 2 ridge at lambda 0.1. Under callgrind the
// instructions of a run with R samples less those of a run with none, over
// R, are one bootstrap sample's, free of the machine's load.
// VELMORA_FUNC_DIR picks the engine modules, so that two builds compare.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "vorn_reg_library.h"

namespace rt = velmora::regularized::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s lnorm N groups samples\n", argv[0]);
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
  o.dirp = (dir / "timer").string();
  o.nbt = R;
  if (lnorm == 0) {
    bt::load_vorn_mg();
    bt::run_vorn_mg(model, o);
  } else {
    rt::load_vorn_reg();
    rt::run_vorn_reg(model, o);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
