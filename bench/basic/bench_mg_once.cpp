// One whole analysis of engine_basic, once, for an instruction counter:
// `bench_mg_once N J groups samples`. Under callgrind the instructions of a
// run with R samples less those of a run with none, over R, are one
// bootstrap sample's, free of the machine's load. One thread unless
// VELMORA_ENGINE_THREADS says otherwise. With a fifth argument, every
// output buffer is written to that file, so that two builds can be compared
// bit for bit. VELMORA_ONCE_STORE=1 makes it a store-mode run;
// VELMORA_ONCE_CALLS=k makes the same call k times, so that a sampling
// profiler sees the warm calls (the outputs are the last call's), and
// VELMORA_ONCE_REPORT=1 writes the progress texts and the report file as
// Main asks for them. Standard error gets every call's wall seconds, system
// time and minor page faults, without the data's generation: the second
// call against the third shows what a later call of a process pays again.
// VELMORA_ONCE_NONMETRIC=1 makes it a nonlinear analysis: every third
// indicator cut at its quartiles into four codes, nominal and ordinal in
// turn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "vorn_mg_library.h"
#include "output_dump.h"

namespace bt = velmora::basic::testing;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s N J groups samples [outputs-file]\n", argv[0]);
    return 2;
  }
  const int N = std::atoi(argv[1]), J = std::atoi(argv[2]), groups = std::atoi(argv[3]),
            R = std::atoi(argv[4]);
  if (!std::getenv("VELMORA_ENGINE_THREADS")) ::setenv("VELMORA_ENGINE_THREADS", "1", 1);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_mg_once_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  bt::MgModel model = bt::make_model(N, J, 4, groups, 3);
  const char* nonmetric = std::getenv("VELMORA_ONCE_NONMETRIC");
  if (nonmetric != nullptr && std::string(nonmetric) == "1") {
    model.Vartype.assign(size_t(J), 0);
    for (int j = 0; j < J; j += 3) {
      double* x = model.Z.data() + size_t(j) * size_t(N);
      std::vector<double> sorted(x, x + N);
      std::sort(sorted.begin(), sorted.end());
      const double q1 = sorted[size_t(N / 4)], q2 = sorted[size_t(N / 2)], q3 = sorted[size_t(3 * N / 4)];
      for (int n = 0; n < N; ++n) x[n] = 1.0 + (x[n] > q1) + (x[n] > q2) + (x[n] > q3);
      model.Vartype[size_t(j)] = (j / 3) % 2 == 0 ? 1 : 2;
    }
  }
  bt::MgOptions o;
  o.dirp = (dir / "timer").string();
  o.nbt = R;
  o.store = std::getenv("VELMORA_ONCE_STORE") != nullptr && std::string(std::getenv("VELMORA_ONCE_STORE")) == "1";
  bt::load_vorn_mg();
  const char* report = std::getenv("VELMORA_ONCE_REPORT");
  o.progress_mode = report != nullptr && std::string(report) == "1" ? 1 : 0;
  const char* calls_text = std::getenv("VELMORA_ONCE_CALLS");
  const int calls = std::max(1, calls_text ? std::atoi(calls_text) : 1);
  std::optional<bt::MgCall> call;
  for (int k = 1; k <= calls; ++k) {
    call.reset();  // the last call's buffers go, as a caller frees them
    struct rusage u0 {}, u1 {};
    ::getrusage(RUSAGE_SELF, &u0);
    const auto start = std::chrono::steady_clock::now();
    call.emplace(bt::run_vorn_mg(model, o));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &u1);
    const double sys_ms = (u1.ru_stime.tv_sec - u0.ru_stime.tv_sec) * 1e3 +
                          (u1.ru_stime.tv_usec - u0.ru_stime.tv_usec) * 1e-3;
    std::fprintf(stderr, "call %d call_seconds %.6f sys_ms %.1f minflt %ld\n", k, seconds, sys_ms,
                 u1.ru_minflt - u0.ru_minflt);
  }
  if (argc == 6 &&
      !velmora::bench::write_outputs<VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS>(argv[5], call->out))
    return 1;
  // The samples' convergence flags, which the dump leaves out, where
  // VELMORA_FLAGS_FILE names a file: one byte a sample.
  if (const char* flags_path = std::getenv("VELMORA_FLAGS_FILE")) {
    std::FILE* f = std::fopen(flags_path, "wb");
    if (f == nullptr) return 1;
    for (int32_t flag : call->out.sample_flags()) std::fputc(flag == 1 ? '1' : '0', f);
    if (std::fclose(f) != 0) return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
