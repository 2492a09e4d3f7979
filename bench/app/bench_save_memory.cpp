// The memory a save takes beyond the project it saves: a store holding
// 256 MiB of stored samples, saved with its backup and its saved-state
// digest as Main does after a run, each case in a child of its own. The
// file image the save built before (the payload, then the whole file) and
// the copy of the store the digest took are measured beside it.
//
//   bench_save_memory
//
// Ratio: the child's peak resident memory less what it held before the
// save, over the stored samples' bytes; repeated, minimum and median.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "ProjectFile.h"
#include "ProjectOps.h"

#include "bench_child.h"

#include <chrono>
#include <vector>

namespace vb = velmora::bench;

namespace {

constexpr std::int64_t StoredDoubles = std::int64_t(32) << 20;  // 256 MiB

Control_DataBase storeWithSamples() {
  Control_DataBase S;
  Model_DataBase R;
  R.model_flag = 1;
  S.AddMdlDB(R, 0);
  Value::F64 samples;
  samples.shape = {StoredDoubles / 1024, 1024};
  samples.data.resize(std::size_t(StoredDoubles));
  for (std::size_t i = 0; i < samples.data.size(); ++i) samples.data[i] = double(i % 977) * 0.25;
  // Appended, not listed: an initializer list would copy the samples.
  S.control_run_output2[0] = Value::list();
  S.control_run_output2[0].append(Value(std::move(samples)));
  return S;
}

long residentKb() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return long(statm.readLine().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024);
}

// Measures `save` in a child per repeat; the ratio over the stored bytes.
template <class Save>
void measure(benchmark::State& state, const char* name, Save save) {
  std::vector<double> ratios, seconds;
  for (int k = 0; k < vb::repeat_count(); ++k) {
    vb::ChildResult r;
    const bool ok = vb::run_in_child(
        [&] {
          vb::ChildResult out;
          QTemporaryDir dir;
          Control_DataBase S = storeWithSamples();
          out.extra = double(residentKb());
          const auto start = std::chrono::steady_clock::now();
          if (!save(S, dir.path() + "/p.qelp")) out.extra = -1;
          out.per_sample = vb::seconds_since(start);
          return out;
        },
        &r);
    if (!ok || r.extra < 0) {
      state.SkipWithError("the save failed");
      return;
    }
    ratios.push_back((double(r.peak_kb) - r.extra) * 1024.0 / double(StoredDoubles * 8));
    seconds.push_back(r.per_sample);
  }
  const vb::Spread s = vb::spread_of(seconds);
  state.counters["save_s_med"] = s.median;
  vb::report_ratio(state, name, "peak_per_store", vb::spread_of(ratios), 0.1);
}

void BM_SaveAsNow(benchmark::State& state) {
  for (auto _ : state)
    measure(state, "save now (file, backup, digest)", [](Control_DataBase& S, const QString& path) {
      Model_DataBase R;
      R.model_flag = 1;
      R.model_name_dir = path;
      QString error;
      const bool ok = saveProject(R, S, &error);
      benchmark::DoNotOptimize(savedStateDigest(R, S));
      return ok;
    });
}

// What the save and the digest built before: the payload and the file image
// at once, for the file and for its backup, then a copy of the store and its payload.
void BM_SaveAsBefore(benchmark::State& state) {
  for (auto _ : state)
    measure(state, "save before (image, store copy)", [](Control_DataBase& S, const QString& path) {
      bool ok = true;
      for (const QString& file : {path, path + "_backup"}) {
        const QByteArray image = ProjectFile::encodeFile(S);
        QFile f(file);
        ok = ok && f.open(QIODevice::WriteOnly) && f.write(image) == image.size();
      }
      const Control_DataBase copy = S;
      benchmark::DoNotOptimize(ProjectFile::encodePayload(copy).size());
      return ok;
    });
}

BENCHMARK(BM_SaveAsNow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaveAsBefore)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return vb::run_benchmarks(argc, argv, "save_memory"); }
