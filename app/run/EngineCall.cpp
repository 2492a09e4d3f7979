/*
 * Calls the engine that belongs to an analysis type, from a shared library loaded at run time.
 * callEngine finds the library and its entry point, wraps the run's inputs as pointer and size
 * pairs in a CallFrame, and hands them to dispatch, which casts the symbol to the type's
 * signature. invokeWith and invoke then append the output buffers as further arguments, so results
 * arrive directly in OutputBuffers. A SharedBootstrap travels with the call, and the sizes of its
 * arrays tell the engine whether to store samples, store draws or replay them. Failures come back
 * as text in the result.
 */
#include "EngineCall.h"

#include "DataMaker.h"

#include <QHash>
#include <QLibrary>

#include <memory>
#include <new>
#include <utility>

// The first three arrays have three dimensions and the last two have two. All extents start at
// zero, and the factories below change them to select a mode.
SharedBootstrap::SharedBootstrap() {
  for (int k = 0; k < 5; ++k) arrays[std::size_t(k)].size.assign(k < 3 ? 3 : 2, 0);
}

// Selects whole-sample storage by setting every extent to 1; the data vectors are not filled here.
SharedBootstrap SharedBootstrap::storeMode() {
  SharedBootstrap sb;
  for (auto& a : sb.arrays) std::fill(a.size.begin(), a.size.end(), 1);
  return sb;
}

SharedBootstrap SharedBootstrap::storeDrawsMode() {
  SharedBootstrap sb;
  // The mode sits in the third extent, while the zeros before it keep the array's element count at
  // zero.
  sb.arrays[0].size = {0, 0, velmora::api::store_draws_mode};
  return sb;
}

// Array 0 carries the mode and array 1 the draws themselves, copied and sized as rows by samples
// by 1. The copy belongs to the returned object, which must therefore outlive the engine call.
SharedBootstrap SharedBootstrap::replayDrawsMode(const SampleDraws& draws) {
  SharedBootstrap sb;
  sb.replaysDraws = true;
  sb.arrays[0].size = {0, 0, velmora::api::replay_draws_mode};
  EngineArray& a = sb.arrays[1];
  a.data.assign(draws.rows.begin(), draws.rows.end());
  // Gives the array an element so that its data pointer is valid even without draws; the size
  // still reports the real counts.
  if (a.data.empty()) a.data.push_back(0.0);
  a.size = {std::int32_t(draws.sampleRows()), std::int32_t(draws.samples), 1};
  return sb;
}

// The file and symbol chosen here must agree with the signature dispatch casts to for the same
// type. Types without a case use the basic engine in both places.
EngineLibrary engineLibrary(int type) {
  switch (type) {
    case AnalysisType::SecondOrder: return {"engine_higher_order.so", VORN_MG_HO2_SYMBOL};
    case AnalysisType::Interaction: return {"engine_interaction.so", VORN_LINT_SYMBOL};
    case AnalysisType::Multilevel: return {"engine_multilevel.so", VORN_MULTILEVEL_SYMBOL};
    case AnalysisType::Regularized: return {"engine_regularized.so", VORN_REG_SYMBOL};
    case AnalysisType::Ravod: return {"engine_integrated.so", RAVOD_MG_SYMBOL};
    default: return {"engine_basic.so", VORN_MG_SYMBOL};
  }
}

// Borrows the matrix's cells instead of copying them, so the matrix must stay alive and unresized
// until the engine returns.
EngineInput engineMatrix(const RunMatrix& m) {
  static const double noCell = 0.0;  // a valid pointer even for an empty matrix
  EngineInput a;
  a.data = m.data.empty() ? &noCell : m.data.data();
  a.size = {std::int32_t(m.rows), std::int32_t(m.cols)};
  return a;
}

EngineText engineText(const QString& text) {
  EngineText t;
  const QByteArray utf8 = text.toUtf8();
  t.bytes.assign(utf8.begin(), utf8.end());
  t.bytes.push_back('\0');
  // Counts UTF-8 bytes without the terminator: a text of one "é" has size 2 although three bytes
  // are stored.
  t.size = {1, std::int32_t(utf8.size())};
  return t;
}

// Puts a space after each name, the last included, and replaces the byte count with the number of
// names: A1 and B2 become "A1 B2 " with size 1 by 2.
EngineText engineNameList(const QStringList& names) {
  QString joined;
  for (const QString& n : names) joined += n + ' ';
  EngineText t = engineText(joined);
  t.size = {1, std::int32_t(names.size())};
  return t;
}

namespace {

// The engine's pointer arguments: the inputs point into the run's inputs,
// the texts live in this frame for the call.
struct CallFrame {
  EngineInput Z, G, W, C, B, Loadtype, Vartype, loc_scale, W2, L2, hi_loc_scale, IA, lw, lc, lb, kind;
  EngineText dirp, nmdl, nz, nr;
};

// Each macro expands to two arguments, the data pointer and the pointer to its sizes, the pairing
// used for arrays throughout the engine signatures.
#define M(a) a.data, a.size.data()
#define T(t) t.bytes.data(), t.size.data()
#define SB(k) sb.arrays[k].data.data(), sb.arrays[k].size.data()

template <typename Fn, std::size_t... I, std::size_t... Tb, std::size_t... E, typename... Head>
std::int32_t invoke(Fn* fn, OutputBuffers& o, std::index_sequence<I...>, std::index_sequence<Tb...>,
                    std::index_sequence<E...>, Head... head) {
  return fn(head..., o.converged.data(), o.at(0, int(I) + 1)..., o.at(1, int(Tb))..., o.at(2, int(E))...);
}

// The counts must be those the buffers were laid out with, because at() does not check its index.
// Build the OutputBuffers from outputLayout of the same type.
template <int NI, int NT, int NE, typename Fn, typename... Head>
std::int32_t invokeWith(Fn* fn, OutputBuffers& o, Head... head) {
  return invoke(fn, o, std::make_index_sequence<NI - 1>(), std::make_index_sequence<NT>(),
                std::make_index_sequence<NE>(), head...);
}

// The compiler checks the arguments against the function type named in each case, but the cast
// from void* hides whether the library really has that signature. A change to an engine's
// interface must therefore be matched here, in argument order as well as in type.
std::int32_t dispatch(void* symbol, int type, CallFrame& f, const RunInputs& in, const SharedBootstrap& sb,
                      OutputBuffers& o) {
  // A replay passes zero as the number of bootstrap samples; their number is in the size of array
  // 1 instead.
  const double nbt = sb.replaysDraws ? 0.0 : in.nbt;
  switch (type) {
    case AnalysisType::SecondOrder:
      return invokeWith<VORN_HO2_INI_OUTPUTS, VORN_HO2_TABLE_OUTPUTS, VORN_HO2_ETC_OUTPUTS>(
          reinterpret_cast<vorn_mg_ho2_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.W2), M(f.C), M(f.B),
          M(f.Loadtype), M(f.L2), M(f.Vartype), M(f.loc_scale), M(f.hi_loc_scale), nbt, in.itmax, in.ceps,
          in.moption, in.missing_value, in.ini_flag, in.progress_mode, T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr),
          SB(0), SB(1), SB(2), SB(3), SB(4));
    case AnalysisType::Interaction:
      return invokeWith<VORN_LINT_INI_OUTPUTS, VORN_LINT_TABLE_OUTPUTS, VORN_LINT_ETC_OUTPUTS>(
          reinterpret_cast<vorn_lint_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.C), M(f.B), M(f.IA),
          M(f.Loadtype), M(f.lb), M(f.loc_scale), nbt, in.itmax, in.ceps, in.moption, in.missing_value,
          in.lnorm, in.ini_flag, in.progress_mode, in.nfold, T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr), SB(0),
          SB(1), SB(2), SB(3), SB(4));
    case AnalysisType::Multilevel:
      return invokeWith<VORN_MULTILEVEL_INI_OUTPUTS, VORN_MULTILEVEL_TABLE_OUTPUTS, VORN_MULTILEVEL_ETC_OUTPUTS>(
          reinterpret_cast<vorn_multilevel_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.C), M(f.B),
          M(f.Loadtype), M(f.loc_scale), nbt, in.itmax, in.ceps, in.moption, in.missing_value, in.ini_flag,
          in.progress_mode, T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr), SB(0), SB(1), SB(2), SB(3), SB(4));
    case AnalysisType::Regularized:
      return invokeWith<VORN_REG_INI_OUTPUTS, VORN_REG_TABLE_OUTPUTS, VORN_REG_ETC_OUTPUTS>(
          reinterpret_cast<vorn_reg_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.C), M(f.B), M(f.Loadtype),
          M(f.loc_scale), nbt, in.itmax, in.ceps, in.moption, in.missing_value, in.lnorm, in.ini_flag,
          in.progress_mode, in.nfold, M(f.lw), M(f.lc), M(f.lb), T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr),
          SB(0), SB(1), SB(2), SB(3), SB(4));
    case AnalysisType::Ravod:
      return invokeWith<RAVOD_MG_INI_OUTPUTS, RAVOD_MG_TABLE_OUTPUTS, RAVOD_MG_ETC_OUTPUTS>(
          reinterpret_cast<ravod_mg_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.C), M(f.B), M(f.kind),
          M(f.Loadtype), M(f.loc_scale), nbt, in.itmax, in.ceps, in.moption, in.missing_value, in.ini_flag,
          in.progress_mode, T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr), SB(0), SB(1), SB(2), SB(3), SB(4));
    default:
      return invokeWith<VORN_MG_INI_OUTPUTS, VORN_MG_TABLE_OUTPUTS, VORN_MG_ETC_OUTPUTS>(
          reinterpret_cast<vorn_mg_fn>(symbol), o, M(f.Z), M(f.G), M(f.W), M(f.C), M(f.B), M(f.Loadtype),
          M(f.Vartype), M(f.loc_scale), nbt, in.itmax, in.ceps, in.moption, in.missing_value, in.ini_flag,
          in.progress_mode, T(f.dirp), T(f.nmdl), T(f.nz), T(f.nr), SB(0), SB(1), SB(2), SB(3), SB(4));
  }
}

#undef M
#undef T
#undef SB

// Libraries stay loaded until Main ends; a later run finds them here.
QLibrary* loadedLibrary(const QString& path) {
  static QHash<QString, QLibrary*> libraries;
  if (QLibrary* lib = libraries.value(path)) return lib;
  auto* lib = new QLibrary(path);
  // A failed load is not remembered, so a later call with the same path tries again.
  if (!lib->load()) {
    delete lib;
    return nullptr;
  }
  libraries.insert(path, lib);
  return lib;
}

}  // namespace

// Loads the library to look for the symbol and leaves it in the table, so a following callEngine
// reuses it.
bool engineAvailable(const QString& folder, int type) {
  const EngineLibrary which = engineLibrary(type);
  QLibrary* lib = loadedLibrary(folder + "/" + which.file);
  return lib && lib->resolve(which.symbol.toLatin1().constData());
}

// The result value has meaning only when called is true; otherwise failure holds the reason.
EngineCallResult callEngine(const QString& folder, const RunInputs& in, const QString& dirp,
                            const SharedBootstrap& sb, OutputBuffers& out) {
  EngineCallResult r;
  const EngineLibrary which = engineLibrary(in.type);
  QLibrary* lib = loadedLibrary(folder + "/" + which.file);
  if (!lib) {
    r.failure = "not loaded";
    return r;
  }
  void* symbol = reinterpret_cast<void*>(lib->resolve(which.symbol.toLatin1().constData()));
  if (!symbol) {
    r.failure = "no entry point";
    return r;
  }
  // The frame owns the texts but points into the run's inputs, so both must last until dispatch
  // returns.
  CallFrame f;
  f.Z = engineMatrix(in.Z);
  f.G = engineMatrix(in.G);
  // Without groups the size is set to 0 by 1, whatever G holds, while the data pointer stays
  // valid.
  if (!in.hasGroups) f.G.size = {0, 1};
  f.W = engineMatrix(in.W);
  f.C = engineMatrix(in.C);
  f.B = engineMatrix(in.B);
  f.Loadtype = engineMatrix(in.Loadtype);
  f.Vartype = engineMatrix(in.Vartype);
  f.loc_scale = engineMatrix(in.loc_scale);
  f.W2 = engineMatrix(in.W2);
  f.L2 = engineMatrix(in.L2);
  f.hi_loc_scale = engineMatrix(in.hi_loc_scale);
  f.IA = engineMatrix(in.IA);
  // Both extents become zero when there are no interaction terms, even if the matrix has a column
  // count.
  if (in.IA.rows == 0) f.IA.size = {0, 0};
  f.lw = engineMatrix(in.lambda_W_grid);
  f.lc = engineMatrix(in.lambda_C_grid);
  f.lb = engineMatrix(in.lambda_B_grid);
  f.kind = engineMatrix(in.construct_kind);
  f.dirp = engineText(dirp);
  f.nmdl = engineText(in.modelName);
  f.nz = engineNameList(in.indicatorNames);
  f.nr = engineNameList(in.constructNames);
  // Keeps an exception from the engine from reaching the caller. Running out of memory is caught
  // first and flagged separately, so the caller can tell it from other failures; the output
  // buffers may be partly written in either case.
  try {
    r.result = dispatch(symbol, in.type, f, in, sb, out);
    r.called = true;
  } catch (const std::bad_alloc&) {
    r.failure = "out of memory";
    r.outOfMemory = true;
  } catch (...) {
    r.failure = "the call raised";
  }
  return r;
}
