// What a short run pays for memory new to it: `bench_ml_first_touch ml|mg N
// groups samples [repeats]` runs the timed sequence of bench_vorn_multilevel
// (a warm-up run with the samples, then each repeat a run without samples
// and one with them) and prints, for every run, its wall clock, its user
// and system time and its minor page faults, and at the end the peak
// resident memory. The faults of a run with samples less those of the run
// without, over the engine's threads, are what each worker first-touches.
// The last line gives the medians over the repeats of one sample's share:
// wall clock, user and system time and faults of the run with samples less
// the run without, over the samples. Threads as VELMORA_ENGINE_THREADS says
// (all of the machine's otherwise).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "vorn_multilevel_library.h"

namespace mt = velmora::multilevel::testing;
namespace bt = velmora::basic::testing;

namespace {

struct Usage {
  double wall = 0, user = 0, sys = 0;
  long minflt = 0, maxrss_kb = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

Usage now() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  u.user = seconds(r.ru_utime);
  u.sys = seconds(r.ru_stime);
  u.minflt = r.ru_minflt;
  u.maxrss_kb = r.ru_maxrss;
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 6) || (std::strcmp(argv[1], "ml") != 0 && std::strcmp(argv[1], "mg") != 0)) {
    std::fprintf(stderr, "usage: %s ml|mg N groups samples [repeats]\n", argv[0]);
    return 2;
  }
  const bool multilevel = std::strcmp(argv[1], "ml") == 0;
  const int N = std::atoi(argv[2]), groups = std::atoi(argv[3]), R = std::atoi(argv[4]);
  const int repeats = argc == 6 ? std::atoi(argv[5]) : 5;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora_ml_touch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "timer");
  const bt::MgModel model = bt::make_model(N, 20, 4, groups, 3);
  mt::load_vorn_multilevel();
  bt::load_vorn_mg();
  auto run = [&](int samples, const char* label) {
    const Usage a = now();
    if (multilevel) {
      mt::MlOptions o;
      o.nbt = samples;
      o.progress_mode = 1;
      o.dirp = (dir / "timer").string();
      mt::run_vorn_multilevel(model, o);
    } else {
      bt::MgOptions o;
      o.nbt = samples;
      o.dirp = (dir / "timer").string();
      bt::run_vorn_mg(model, o);
    }
    const Usage b = now();
    std::fprintf(stderr, "%-8s R=%-5d wall %8.2f ms  user %8.2f ms  sys %7.2f ms  minflt %7ld\n", label, samples,
                1e3 * (b.wall - a.wall), 1e3 * (b.user - a.user), 1e3 * (b.sys - a.sys), b.minflt - a.minflt);
    return b;
  };
  run(R, "warm-up");
  std::vector<double> wall, user, sys, faults;
  for (int k = 0; k < repeats; ++k) {
    const Usage a = now();
    const Usage b = run(0, "none");
    const Usage c = run(R, "samples");
    const double r = R > 0 ? double(R) : 1.0;
    wall.push_back(((c.wall - b.wall) - (b.wall - a.wall)) / r);
    user.push_back(((c.user - b.user) - (b.user - a.user)) / r);
    sys.push_back(((c.sys - b.sys) - (b.sys - a.sys)) / r);
    faults.push_back(double((c.minflt - b.minflt) - (b.minflt - a.minflt)) / r);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::fprintf(stderr, "per sample (median of %d): wall %.3f ms  user %.3f ms  sys %.3f ms  minflt %.0f\n",
               repeats, 1e3 * median(wall), 1e3 * median(user), 1e3 * median(sys), median(faults));
  std::fprintf(stderr, "peak resident %.1f MiB\n", double(now().maxrss_kb) / 1024.0);
  std::filesystem::remove_all(dir);
  return 0;
}
