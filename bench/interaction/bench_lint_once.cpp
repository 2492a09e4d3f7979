// One whole analysis of the comparison in bench_vorn_lint, once, for an
// instruction counter: `bench_lint_once lint|mg N terms samples`. Under
// callgrind the instructions of a run with R samples less those of a run
// with none, over R, are one bootstrap sample's; engine ÷ engine_basic of
// the same data and components is then free of the machine's load. One
// thread unless VELMORA_ENGINE_THREADS says otherwise. With a fifth
// argument, every output buffer of the lint run is written to that file, so
// that two builds can be compared value by value; VELMORA_FLAGS_FILE names
// a file for the samples' convergence flags, VELMORA_ONCE_ITMAX and
// VELMORA_ONCE_CEPS set the stop rule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "output_dump.h"
#include "vorn_lint_library.h"

namespace lt = velmora::interaction::testing;
namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s lint|mg N terms samples [outputs-file]\n", argv[0]);
    return 2;
  }
  const bool lint = std::strcmp(argv[1], "lint") == 0;
  const int N = std::atoi(argv[2]), terms = std::atoi(argv[3]), R = std::atoi(argv[4]);
  if (!std::getenv("VELMORA_ENGINE_THREADS")) ::setenv("VELMORA_ENGINE_THREADS", "1", 1);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_lint_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  lt::LintModel model{bt::make_model(N, 20, 4, 1, 3), {}};
  if (terms == 2) model.pairs = {{1, 2}, {2, 3}};
  lt::LintOptions o;
  if (terms == 2) {
    o.lnorm = 2;
    o.grid = {0.1};
  }
  o.dirp = (dir / "timer").string();
  o.nbt = R;
  // The stop rule, for runs where some samples stop unconverged.
  if (const char* v = std::getenv("VELMORA_ONCE_ITMAX")) o.itmax = std::atof(v);
  if (const char* v = std::getenv("VELMORA_ONCE_CEPS")) o.ceps = std::atof(v);
  if (lint) {
    lt::load_vorn_lint();
    o.progress_mode = 0;
    lt::LintCall call = lt::run_vorn_lint(model, o);
    if (argc == 6 && !velmora::bench::write_outputs<VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS,
                                                    VORN_LINT_ETC_OUTPUTS>(argv[5], call.out, /*with_counts=*/true))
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
    bt::load_vorn_mg();
    bt::MgOptions m = o;
    bt::run_vorn_mg(model.m, m);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
