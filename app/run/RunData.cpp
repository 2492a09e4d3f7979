#include "RunData.h"

#include "ActivityLog.h"
#include "AppConstants.h"
#include "DataMaker.h"
#include "EngineCall.h"
#include "ModelReading.h"
#include "OutputStore.h"
#include "ProcessIdentity.h"
#include "ProgressText.h"
#include "ProjectFile.h"
#include "RunFolder.h"
#include "RunInputs.h"
#include "RunSnapshot.h"
#include "SharedChains.h"
#include "StoredDraws.h"
#include "Validation.h"
#include "import_limits.h"
#include "program_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <functional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <optional>
#include <stdexcept>

using namespace runmodel;

RunEnvironment RunEnvironment::standard() {
  RunEnvironment env;
  env.workFolder = QDir::currentPath();
  const QString home = QCoreApplication::applicationDirPath();
  env.engineFolder = home + "/func";
  env.progressProgram = home + "/Timer";
  return env;
}

bool runStopped(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QString first = QString::fromUtf8(f.readLine()).trimmed();
  bool ok = false;
  const long long v = first.toLongLong(&ok);
  // Anything but the whole number 0 (an empty or unreadable file too) lets the results stand.
  return ok && v == 0;
}

QString runStoppedMessage(const QString& progressText) {
  const ProgressReading r = readProgress(progressText);
  if (!r.stopped || r.sample < 0 || r.samples < 0) return RunStoppedMessage;
  return QStringLiteral("The run was stopped after %1 of %2 bootstrap samples; its results were dropped.")
      .arg(r.sample)
      .arg(r.samples);
}

bool isRunStoppedMessage(const QString& text) {
  return text == RunStoppedMessage || (text.startsWith(QStringLiteral("The run was stopped after ")) &&
                                       text.endsWith(QStringLiteral(" bootstrap samples; its results were dropped.")));
}

QString engineMissingMessage(int type) {
  const QString label = type >= 0 && type < 7 ? AnalysisMenuLabel[type] : QStringLiteral("analysis");
  return QStringLiteral("The %1 engine (func/%2) is not installed.").arg(label, engineLibrary(type).file);
}

namespace {

bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(content) == content.size();
}

// A run that stores nothing leaves the chain links and flags as they were.
void setBack(Model_DataBase& R, Control_DataBase& S, int key, const Value& flags, const KeyMap<ChainLink>& links) {
  R.model_post_ana_flag = flags;
  S.control_pnc = links;
  if (key >= 0) S.control_post_ana_flag.insert(key, flags);
}

// A store-mode run whose samples cannot be held: refused before anything is allocated.
struct StoreTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The run's own folder cannot be made (a read-only working folder): which one and why.
struct SideFolderMissing : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The memory left that a store-mode run is judged against. Between a refusal
// and the run that follows its advice the program takes a little more (the
// message window, the save before the run): within this drift the refusal's
// own measure stands, so that the count it offered runs and one sample more
// is refused still. The peak counts the threads' arenas, which the C library
// does without when memory is short, so the drift is covered.
constexpr double StoreMemoryDriftBytes = double(16 << 20);
double memoryLeftAtLastRefusal = 0;

double storeMemoryLeft(const RunEnvironment& env, double kept) {
  const double now = env.storeMemoryBytes > 0 ? env.storeMemoryBytes : data_import::memory_left_bytes(kept);
  const double then = memoryLeftAtLastRefusal;
  return then > now && then - now <= StoreMemoryDriftBytes ? then : now;
}

// The run's budget: the memory this process has left for it.
StoreBudget storeBudget(const RunEnvironment& env) {
  StoreBudget b;
  b.keptBytes = data_import::machine_reserve_bytes();
  b.runBytes = storeMemoryLeft(env, b.keptBytes);
  if (env.storeMemoryBytes <= 0) {
    const data_import::ProgramMemory memory = data_import::program_memory(b.keptBytes, false);
    if (memory.bound == data_import::MemoryBound::AddressSpace) b.addressSpaceLimit = memory.limit;
    if (memory.bound == data_import::MemoryBound::Cgroup) b.cgroupLimit = memory.limit;
  }
  return b;
}

// A replayed sample's convergence flag before the call: the engine writes 0
// or 1 over it.
constexpr std::int32_t NotReplayedFlag = -1;

// The engine did not do what its mode asked: it knows only the Parts' modes.
const QString EngineKeptNoDrawsMessage = QStringLiteral(
    "The engine did not keep the draws of its bootstrap samples (Model Comparison: Yes): it does not take this "
    "program's way of storing them. The previous results are kept.");
const QString EngineReplayedNoDrawsMessage = QStringLiteral(
    "The engine did not replay the bootstrap samples of its chain (Model Comparison: Yes): it does not take this "
    "program's way of handing them over. The previous results are kept.");

struct Prepared {
  RunInputs in;
  ChainPlan plan;
  std::optional<OutputBuffers> buffers;
  int key = -1;
};

}  // namespace

RunOutcome run_data(Model_DataBase& R, Control_DataBase& S, int type, QStringList& errors,
                    const RunEnvironment& env) {
  R.model_analysis_flag = type;
  const Value flagsBefore = R.model_post_ana_flag;
  const KeyMap<ChainLink> linksBefore = S.control_pnc;
  const QString log = R.control_err_path;

  std::optional<RunInputs> validated;
  const Refusal refusal = validateModel(R, validated);
  const int code = refusal.code;
  R.model_run_able = code;
  if (code != 1) {
    errors << SetErrCode(R.control_state + 1, refusal);
    return RunOutcome::Refused;
  }

  // A missing engine is the installation's fault, not a failed call: the user is told
  // which file is missing, and no progress window opens for a run that cannot start.
  if (!engineAvailable(env.engineFolder, type)) {
    for (const char* step : {"500", "-501"}) ReportCode(log, step);
    if (env.showMessage) env.showMessage(engineMissingMessage(type));
    ReportCode(log, "-502");
    return RunOutcome::CallFailed;
  }

  Prepared p;
  QDateTime start;
  std::optional<RunFolder> side;
  QString timerFolder;
  // Every exit after the side files are written tells the progress program, once,
  // that the run is over, before any message window of that exit opens.
  bool endMarked = false;
  auto markEnd = [&](bool called) {
    if (endMarked || timerFolder.isEmpty()) return;
    endMarked = true;
    writeFile(timerFolder + "/" + RunEndedFile, called ? "1" : "0");
    if (env.endMarked) env.endMarked(called);
  };
  auto closeProgress = [&] { markEnd(false); };
  try {
    side.emplace(env.workFolder, env.sideFolder);
    if (!side->made()) throw SideFolderMissing(side->problem().toStdString());
    timerFolder = side->path();
    if (!writeFile(timerFolder + "/Timer.txt", {}) || !writeFile(timerFolder + "/Result_ini.txt", {}) ||
        !writeFile(timerFolder + "/Interrupt.txt", "1"))
      throw RunPreparationError("a side file cannot be written");
    // The progress window opens before the rest of the run is made: its chain's
    // samples and its output buffers can take seconds at many samples. The
    // progress program only shows progress: a run goes on without it.
    QFile::remove(timerFolder + "/" + RunEndedFile);
    QFile::remove(timerFolder + "/" + RunStoringFile);
    if (!env.progressProgram.isEmpty() &&
        QProcess::startDetached(env.progressProgram, {timerFolder}, env.workFolder))
      side->keepForProgressWindow();
    p.key = S.ReturnKey(R.control_state);
    if (p.key < 0) throw RunPreparationError("the model is not in the store");
    // The inputs validation built to measure the engine's arrays; built here
    // only when validation could not, so that their error ends the run here.
    p.in = validated ? std::move(*validated) : buildRunInputs(R);
    validated.reset();
    R.model_run_output_var = p.in.groups;
    R.model_init_name = p.in.modelName;
    p.plan = prepareChain(R, S, p.key, p.in);
    const double replayBytes = chainSampleBytes(p.plan, S, p.in);
    if (p.plan.storeSamples || p.plan.storeDraws || replayBytes > 0) {
      const StoreBudget budget = storeBudget(env);
      const QString why = p.plan.storeSamples || p.plan.storeDraws ? storeTooLargeMessage(type, p.in.counts, budget)
                                              : replayTooLargeMessage(type, p.in.counts, replayBytes, budget);
      memoryLeftAtLastRefusal = why.isEmpty() ? 0 : budget.runBytes;
      if (!why.isEmpty()) throw StoreTooLarge(why.toStdString());
    }
    formChainSamples(p.plan, S, p.in);
    p.buffers.emplace(outputLayout(type, p.in.counts, p.plan.storeSamples, p.plan.storeDraws));
    // Each sample an engine replays gets its flag: one left as set here
    // was not replayed.
    if (p.plan.sb.replaysDraws)
      std::fill(p.buffers->converged.begin() + 1, p.buffers->converged.end(), NotReplayedFlag);
    start = QDateTime::currentDateTime();
  } catch (const SideFolderMissing& e) {
    setBack(R, S, p.key, flagsBefore, linksBefore);
    if (env.showMessage) env.showMessage(QString::fromStdString(e.what()));
    return RunOutcome::PreparationFailed;
  } catch (const StoreTooLarge& e) {
    closeProgress();
    setBack(R, S, p.key, flagsBefore, linksBefore);
    if (env.showMessage) env.showMessage(QString::fromStdString(e.what()));
    return RunOutcome::Refused;
  } catch (const std::bad_alloc&) {
    closeProgress();
    setBack(R, S, p.key, flagsBefore, linksBefore);
    if (env.showMessage) env.showMessage(RunOutOfMemoryMessage);
    return RunOutcome::OutOfMemory;
  } catch (const std::exception&) {  // preparation errors, a store without an entry, memory
    closeProgress();
    setBack(R, S, p.key, flagsBefore, linksBefore);
    if (env.showUnexpected) env.showUnexpected();
    return RunOutcome::PreparationFailed;
  }

  ReportCode(log, "500");
  ReportCode(log, "-501");
  const EngineCallResult call = callEngine(env.engineFolder, p.in, timerFolder, p.plan.sb, *p.buffers);
  const bool replayedDraws = p.plan.sb.replaysDraws;
  // The samples a replay was handed were formed for its run alone.
  p.plan.sb = SharedBootstrap();
  // An exit this function does not foresee still ends the progress window's wait.
  struct MarkOnExit {
    std::function<void()> mark;
    ~MarkOnExit() { mark(); }
  } markOnExit{[&] { markEnd(call.called); }};
  if (!call.called) {
    closeProgress();
    if (call.outOfMemory) {
      if (env.showMessage) env.showMessage(RunOutOfMemoryMessage);
    } else if (env.showCallFailure) {
      env.showCallFailure(CallFailureMessage);
    }
    ReportCode(log, "-502");
    return call.outOfMemory ? RunOutcome::OutOfMemory : RunOutcome::CallFailed;
  }
  if (type == AnalysisType::Basic || type == AnalysisType::Nonlinear)
    writeFile(env.workFolder + "/err_in_c.txt", QByteArray::number(call.result) + "\n");
  ReportCode(log, "501");
  ReportCode(log, "-502");

  // The conversion and the check of a head's samples take seconds at many
  // samples, on this thread: the progress window stays up, the run shown busy,
  // until the end mark. It takes no Stop from now on, so the stop is read
  // after this mark: one the user gave before it counts.
  writeFile(timerFolder + "/" + RunStoringFile, process_identity::own());
  if (runStopped(timerFolder + "/Interrupt.txt")) {
    markEnd(true);
    // The previous results stay; the user learns that the stop took effect, and how far the run came.
    QFile progress(timerFolder + "/Timer.txt");
    const QString last = progress.open(QIODevice::ReadOnly) ? QString::fromUtf8(progress.readAll()) : QString();
    if (env.showMessage) env.showMessage(runStoppedMessage(last));
    return RunOutcome::Stopped;
  }

  const bool keepSamples = slotOf(R.Estimation_data, EstimationSlot::ModelComparison).toInt() == 1;
  // The samples an engine should have replayed, or whose draws it should have
  // kept: an engine that knows neither mode did neither, and its results
  // are not the chain's.
  auto refuseEngine = [&](const QString& why) {
    p.buffers.reset();
    setBack(R, S, p.key, flagsBefore, linksBefore);
    markEnd(true);
    if (env.showMessage) env.showMessage(why);
    return RunOutcome::CallFailed;
  };
  if (replayedDraws) {
    auto& flags = p.buffers->converged;
    // Without a converged observed sample no engine estimates a bootstrap sample.
    if (flags[0] == 1 && std::find(flags.begin() + 1, flags.end(), NotReplayedFlag) != flags.end())
      return refuseEngine(EngineReplayedNoDrawsMessage);
    std::replace(flags.begin() + 1, flags.end(), NotReplayedFlag, 0);
  }
  // Samples are drawn only after a converged observed sample.
  const bool drawsWritten = p.plan.storeDraws && p.in.counts.nbt > 0 && p.buffers->converged[0] == 1;
  try {
    // Converted whole before anything is stored: memory that runs out on the
    // way leaves the previous results in the store.
    StoredOutputs outputs = convertOutputs(type, std::move(*p.buffers), keepSamples);
    p.buffers.reset();
    const EngineDraws drawn = std::move(outputs.draws);
    SampleDraws kept;
    if (drawsWritten && !engineDrawsFit(drawn, p.in, type, kept)) return refuseEngine(EngineKeptNoDrawsMessage);
    storeOutputs(S, p.key, std::move(outputs));
    keepRunModel(S, p.key, R);
    writeBackChain(p.plan, S, p.key);
    // A run that drew its own samples has none of its earlier draws left.
    if (!p.plan.reusing) S.control_run_draws.remove(p.key);
    if (p.plan.storeSamples) keepSamplesAsDraws(S, p.key, p.in, drawn);
    if (drawsWritten) keepEngineDraws(S, p.key, type, std::move(kept));
  } catch (const std::bad_alloc&) {
    p.buffers.reset();
    setBack(R, S, p.key, flagsBefore, linksBefore);
    markEnd(true);
    if (env.showMessage) env.showMessage(RunOutOfMemoryMessage);
    return RunOutcome::OutOfMemory;
  }
  // Row-shaped outputs after a listwise deletion hold the kept rows only;
  // their original row numbers label them.
  Value& kept = S.control_result_add["rows_kept"];
  if (!kept.isMap()) kept = Value::map();
  Value rows = Value::list();
  if (p.in.moption == 1)
    for (std::int64_t r : p.in.rowsKept) rows.append(Value(r));
  kept.insert(Value(p.key), rows);

  ReportCode(log, "502");
  ReportCode(log, "-503");
  S.control_run_state.insert(p.key, 1);
  R.model_run_state = 1;
  R.Basic_data[BasicSlot::RunDone] = 1;
  if (R.menu_tab.size() > 2) R.menu_tab[2] = 1;
  R.menu_state = 2;
  R.result_id_effect.clear();
  R.result_md_effect.clear();
  R.model_result_post_add.clear();
  S.control_result_id_effect_div.insert(p.key, Value::list());
  S.control_result_md_effect_div.insert(p.key, Value::list());
  markEnd(true);
#if defined(__GLIBC__)
  // The run's buffers and the engine's work are freed: their pages go back
  // to the system rather than stay with the heap.
  malloc_trim(0);
#endif
  if (env.PRINTMDL) env.PRINTMDL(R, S, start, timerFolder);
  return RunOutcome::Stored;
}
