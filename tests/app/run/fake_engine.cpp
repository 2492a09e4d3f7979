/*
 * Plays every analysis engine for the run tests through one shared path. The counts of rows,
 * groups, indicators, components and paths are derived from the input matrices. The analysis type
 * then selects the interface's shape functions, and those shapes decide how far each output buffer
 * is filled. Failed checks are collected on the way and written to the report only after the
 * buffers are full. Model names that play a wait, an error or a stop act last, so the report
 * exists even when the call throws.
 */
#include "fake_engine.h"

#include "velmora/engine_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace api = velmora::api;

namespace {

// Collects failed checks instead of ending the call, so one run reports all of them as "problem"
// lines in fake_call.txt.
struct Seen {
  std::vector<std::string> problems;
  void expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
};

// Counts the nonzero entries of a pattern: {1, 0, 1, 1} gives 3, and an empty matrix gives 0.
std::int64_t count(const double* d, std::int64_t n) {
  std::int64_t c = 0;
  for (std::int64_t i = 0; i < n; ++i) c += d[i] != 0;
  return c;
}

bool sizeIs(const std::int32_t* s, std::int64_t r, std::int64_t c) { return s[0] == r && s[1] == c; }

// Each name in a list ends with one blank, so "a b " holds two names. The text must be
// zero-terminated, because its size argument counts names and not characters.
int blanks(const char* t) {
  int n = 0;
  for (; *t; ++t) n += *t == ' ';
  return n;
}

// A template because it fills the fields that the count structs share by name. The caller adds the
// engine's own fields afterwards, before any shape is asked for.
template <typename Counts>
void base(Counts& k, std::int64_t N, std::int64_t J0, std::int64_t J, std::int64_t P, std::int64_t C,
          std::int64_t nbt, std::int64_t PD, std::int64_t CANC, bool store, bool storeDraws) {
  k.N = N; k.J0 = J0; k.J = J; k.P = P; k.C = C; k.nbt = nbt; k.PD = PD; k.CANC = CANC;
  k.store_samples = store;
  k.store_draws = storeDraws;
}

}  // namespace

void fake_engine(int type, FakeInputs& f) {
  Seen s;
  // A size holds rows, then columns, and values lie column by column: row r of column c is at c *
  // rows + r.
  const std::int64_t Nall = f.Z_size[0], J0 = f.Z_size[1], P = f.W_size[1];
  // Rows kept by a listwise deletion.
  std::int64_t N = Nall;
  // N sizes the outputs, while the inputs keep all Nall rows. With 60 rows, two of them holding a
  // missing value, N is 58.
  if (f.moption == 1) {
    N = 0;
    for (std::int64_t r = 0; r < Nall; ++r) {
      bool complete = true;
      for (std::int64_t c = 0; c < J0; ++c) complete = complete && f.Z[c * Nall + r] != f.missing_value;
      N += complete;
    }
  }
  // A group column of no rows means a single group. Otherwise C is the number of distinct codes,
  // and the set keeps them ascending, the order in which the draws below are laid out.
  s.expect(f.G_size[1] == 1 && (f.G_size[0] == 0 || f.G_size[0] == Nall), "G size");
  std::set<double> groups;
  for (std::int64_t r = 0; r < f.G_size[0]; ++r) groups.insert(f.G[r]);
  const std::int64_t C = f.G_size[0] == 0 ? 1 : std::int64_t(groups.size());
  s.expect(f.W_size[0] == J0, "W rows");
  s.expect(sizeIs(f.C_size, P, J0), "C size");
  // Compares only where the entries are nonzero, not their values: (j, k) of W against (k, j) of
  // C.
  for (std::int64_t j = 0; j < J0; ++j)
    for (std::int64_t k = 0; k < P; ++k)
      s.expect((f.W[k * J0 + j] != 0) == (f.C[j * P + k] != 0), "C is no transpose of W");
  s.expect(sizeIs(f.Loadtype_size, 1, P), "Loadtype size");
  // The layouts of types 3 to 6 have no Vartype, so its size pointer is null there and must not be
  // read.
  if (type == 0 || type == 1 || type == 2) s.expect(sizeIs(f.Vartype_size, 1, J0), "Vartype size");
  s.expect(f.loc_scale_size[0] == 1, "loc_scale rows");
  s.expect(f.progress_mode == 1.0, "progress_mode");
  s.expect(f.dirp_size[0] == 1 && f.dirp_size[1] == std::int32_t(std::strlen(f.dirp)), "dirp size");
  s.expect(f.nmdl_size[0] == 1 && f.nmdl_size[1] == std::int32_t(std::strlen(f.nmdl)), "nmdl size");
  s.expect(f.nz_size[1] == J0 && blanks(f.nz) == J0, "nz names");
  s.expect(f.nr_size[1] >= P && blanks(f.nr) == f.nr_size[1], "nr names");
  // The third size of the first stored array doubles as the mode: negative for the draw modes, 0
  // for none, 1 to 9 to store samples, and from 10 on the number of samples to reuse.
  const int mode = f.sb_size[0][2];
  // "parts only" plays an engine that knows the Parts' modes alone: it reads
  // this program's own as neither.
  const bool partsOnly = std::strcmp(f.nmdl, "parts only") == 0;
  // A replay of draws: the draws in the second array, the count 0 beside them.
  const bool replayDraws = mode == api::replay_draws_mode && !partsOnly;
  const bool storeDraws = mode == api::store_draws_mode && f.moption == 0 && !partsOnly;
  if (mode == api::replay_draws_mode)
    s.expect(f.nbt == 0 && f.sb_size[1][0] == Nall && f.sb_size[1][2] == 1, "replayed draws");
  // A replay passes nbt 0, so its sample count comes from the columns of the draws. EST is at
  // least 1, since the buffers keep one replicate even without a bootstrap.
  const double nbt = replayDraws ? double(f.sb_size[1][1]) : f.nbt;
  const std::int64_t EST = nbt > 0 ? std::int64_t(nbt) : 1;
  // The first three stored arrays have three sizes, the last two only two. Storing needs every
  // size to be 1, reusing needs each above 0, and a draw mode leaves all but its own sizes at 0.
  for (int k = 0; k < 5; ++k) {
    const int dims = k < 3 ? 3 : 2;
    for (int d = 0; d < dims; ++d)
      s.expect(mode < 0 ? (k == 1 && mode == api::replay_draws_mode ? f.sb_size[k][d] > 0 : f.sb_size[k][d] == (k == 0 && d == 2 ? mode : 0))
               : mode == 0 ? f.sb_size[k][d] == 0 : mode < 10 ? f.sb_size[k][d] == 1 : f.sb_size[k][d] > 0,
               "SharedBootstrap size " + std::to_string(k));
  }
  // The multilevel engine stores each sample once, not once per group block.
  const std::int64_t sampleCols = type == 4 ? J0 : J0 * C;
  // Reuse must match the bootstrap count exactly: with 60 rows, 4 indicators, 2 groups and nbt 100
  // the array is 60 x 8 x 100, or 60 x 4 x 100 for the multilevel engine.
  if (mode >= 10) s.expect(f.sb_size[0][0] == Nall && f.sb_size[0][1] == sampleCols && mode == EST, "reused samples");
  const bool store = mode >= 1 && mode <= 9 && f.moption == 0;

  const std::int64_t NB = f.B_size[0];
  s.expect(f.B_size[1] == NB, "B square");
  std::int64_t PD = count(f.B, NB * NB);
  PD = PD > 0 ? PD : 1;
  std::int64_t CANC = 0;
  // Adds up the weights of the components whose Loadtype is 1. For type 6 a component of kind 1
  // counts whatever its Loadtype. The type is tested first because the other layouts leave kind
  // null.
  for (std::int64_t k = 0; k < P; ++k) {
    const bool factor = type == 6 && f.kind[k] == 1;
    if (!factor && f.Loadtype[k] != 1) continue;
    CANC += count(f.W + k * J0, J0);
  }
  CANC = CANC > 0 ? CANC : 1;
  const std::int64_t J = count(f.W, J0 * P);

  std::vector<api::BufferShape> shapes[3];
  // Buffers per list, indexed by analysis type. The first list includes element 0, the flags,
  // which get a shape in the report although they are filled apart from the others.
  const int nIni[] = {25, 25, 25, 27, 31, 30, 26}, nTab[] = {12, 13, 12, 12, 16, 12, 12},
            nEtc[] = {17, 18, 17, 17, 19, 17, 17};
  auto collect = [&](auto& k, auto ini, auto tab, auto etc) {
    for (int e = 0; e < nIni[type]; ++e) shapes[0].push_back(ini(k, e));
    for (int e = 0; e < nTab[type]; ++e) shapes[1].push_back(tab(k, e));
    for (int e = 0; e < nEtc[type]; ++e) shapes[2].push_back(etc(k, e));
  };
  switch (type) {
    case 1: {
      api::VornHo2Counts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      k.H = f.W2_size[1];
      s.expect(sizeIs(f.W2_size, P, k.H) && sizeIs(f.L2_size, 1, k.H) && sizeIs(f.hi_loc_scale_size, 1, k.H),
               "2nd-order sizes");
      s.expect(NB == P + k.H, "extended B");
      k.LIE = count(f.W2, P * k.H);
      // Starts from all paths and takes off those in row P + h whose component belongs to h while
      // L2 of h is 0. With three such paths and no others, 3 falls to 0 and is raised to 1; with
      // L2 of 1 it stays 3.
      std::int64_t canb = PD;
      for (std::int64_t h = 0; h < k.H; ++h)
        for (std::int64_t c = 0; c < P; ++c)
          if (f.B[c * NB + P + h] != 0 && f.L2[h] == 0 && f.W2[h * P + c] != 0) --canb;
      k.CANB = canb > 0 ? canb : 1;
      collect(k, api::vorn_ho2_ini_shape, api::vorn_ho2_table_shape, api::vorn_ho2_etc_shape);
      break;
    }
    case 3: {
      api::VornLintCounts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      // B is extended by the interaction terms: 3 rows with 2 components leave I = 1.
      k.I = NB - P;
      k.nl = f.lb_size[1];
      s.expect(f.IA_size[1] == 2 || (f.IA_size[0] == 0 && f.IA_size[1] == 0), "IA size");
      collect(k, api::vorn_lint_ini_shape, api::vorn_lint_table_shape, api::vorn_lint_etc_shape);
      break;
    }
    case 4: {
      api::VornMultilevelCounts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      collect(k, api::vorn_multilevel_ini_shape, api::vorn_multilevel_table_shape, api::vorn_multilevel_etc_shape);
      break;
    }
    case 5: {
      api::VornRegCounts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      k.nW = f.lw_size[1];
      k.nC = f.lc_size[1];
      k.nB = f.lb_size[1];
      collect(k, api::vorn_reg_ini_shape, api::vorn_reg_table_shape, api::vorn_reg_etc_shape);
      break;
    }
    case 6: {
      api::RavodMgCounts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      s.expect(sizeIs(f.kind_size, 1, P), "construct_kind size");
      collect(k, api::ravod_mg_ini_shape, api::ravod_mg_table_shape, api::ravod_mg_etc_shape);
      break;
    }
    default: {
      api::VornMgCounts k;
      base(k, N, J0, J, P, C, std::int64_t(nbt), PD, CANC, store, storeDraws);
      s.expect(NB == P, "B size");
      collect(k, api::vorn_mg_ini_shape, api::vorn_mg_table_shape, api::vorn_mg_etc_shape);
    }
  }

  // The observed sample's flag, and every sample's where samples are kept or
  // replayed (a replay's caller counts them).
  *f.ini0 = 1;
  if (storeDraws || replayDraws)
    for (std::int64_t b = 1; b <= EST; ++b) f.ini0[b] = 1;
  // Element 0 of the first list is skipped: it is the integer flags set above, and its slot in
  // f.ini stays null.
  double** lists[3] = {f.ini, f.table, f.etc};
  for (int l = 0; l < 3; ++l)
    for (std::size_t e = (l == 0 ? 1 : 0); e < shapes[l].size(); ++e)
      for (std::int64_t i = 0; i < shapes[l][e].count(); ++i) lists[l][e][i] = fake_value(l, int(e), i);
  // Draws that fit the groups (their codes ascending, their rows in data
  // order): position (i + b) mod N_g + 1 of each group.
  const int drawsAt = int(shapes[2].size()) - 1;
  if (storeDraws) {
    std::vector<std::int64_t> sizes;
    // Store mode needs moption 0, so N equals all rows and the group sizes add up to it. For two
    // groups of 30, sample 0 holds 1 to 30 twice, and sample 1 holds 2 to 30 and then 1 in each.
    for (double g : groups) {
      std::int64_t n = 0;
      for (std::int64_t r = 0; r < f.G_size[0]; ++r) n += f.G[r] == g;
      sizes.push_back(n);
    }
    if (sizes.empty()) sizes.push_back(N);
    for (std::int64_t b = 0; b < EST; ++b) {
      std::int64_t at = 0;
      for (std::int64_t n : sizes)
        for (std::int64_t i = 0; i < n; ++i, ++at) f.etc[drawsAt][b * N + at] = double((i + b) % n + 1);
    }
  }
  // The first replicate series carries the samples: the drawn ones in store
  // mode, the reused ones in reuse mode, so chained models show equal series.
  const int samplesAt = type == 1 ? 10 : (type == 3 || type == 5) ? 14 : 9;
  // Must follow the general fill, which would overwrite it and which supplies the stored samples
  // read here. Storing and replaying draws use the same formula, the last row's draw plus b, so
  // both give one series: with a last group of 30, sample 2 gives 2 + 2 = 4.
  for (std::int64_t b = 0; b < EST; ++b)
    f.etc[0][b] = mode >= 10 ? f.sb[0][b * Nall * sampleCols]
                  : replayDraws ? f.sb[1][b * Nall + Nall - 1] + double(b)
                  : storeDraws  ? f.etc[drawsAt][b * N + N - 1] + double(b)
                  : store       ? f.etc[samplesAt][b * N * sampleCols]
                                : fake_value(2, 0, b);

  std::string path = std::string(f.dirp) + "/fake_call.txt";
  if (FILE* out = std::fopen(path.c_str(), "w")) {
    std::fprintf(out, "type %d\nmode %d\nnmdl %s\nnz %s\nnr %s\nN %lld\nC %lld\n", type, mode, f.nmdl, f.nz, f.nr,
                 (long long)N, (long long)C);
    for (const std::string& p : s.problems) std::fprintf(out, "problem %s\n", p.c_str());
    for (int l = 0; l < 3; ++l)
      for (std::size_t e = 0; e < shapes[l].size(); ++e) {
        // A line holds list, element and sizes: "shape 1 3 4 2" is element 3 of the tables, 4 by
        // 2.
        std::fprintf(out, "shape %d %zu", l, e);
        for (int d = 0; d < shapes[l][e].dims; ++d) std::fprintf(out, " %lld", (long long)shapes[l][e].size[d]);
        std::fprintf(out, "\n");
      }
    std::fclose(out);
  }
  // "wait…" plays a long run: it says it has started, and returns when the
  // test lets it go, as a bootstrap would after its last sample.
  if (std::strncmp(f.nmdl, "wait", 4) == 0) {
    path = std::string(f.dirp) + "/waiting";
    if (FILE* out = std::fopen(path.c_str(), "w")) {
      std::fputs(f.nmdl, out);
      std::fclose(out);
    }
    // Polls until the file can be opened, so the call returns only once the test has created it.
    // The file is left in place.
    const std::string go = std::string(f.dirp) + "/go";
    FILE* in = nullptr;
    while (!(in = std::fopen(go.c_str(), "r"))) std::this_thread::yield();
    std::fclose(in);
  }
  // "no memory" plays an engine whose own allocation fails.
  if (std::strcmp(f.nmdl, "no memory") == 0) throw std::bad_alloc();
  // "raise" plays an engine that fails with an error of its own.
  if (std::strcmp(f.nmdl, "raise") == 0) throw std::runtime_error("the stand-in raised");
  // A stopped run still returns normally with every buffer filled. Only the two side files tell of
  // the stop, and their 7 of 100 is fixed text, whatever nbt was.
  if (std::strcmp(f.nmdl, "stop") == 0) {
    path = std::string(f.dirp) + "/Interrupt.txt";
    if (FILE* out = std::fopen(path.c_str(), "w")) {
      std::fputs("0", out);
      std::fclose(out);
    }
    // The engine's last text after a stop: the samples it finished of those asked for.
    path = std::string(f.dirp) + "/Timer.txt";
    if (FILE* out = std::fopen(path.c_str(), "w")) {
      std::fputs("Elapsed time for original sample:   0 minute(s) 0.01 second(s) \n"
                 "Bootstrap sample #: (    7/  100)\n"
                 "Stopped by the user: no more bootstrap samples were drawn. \n",
                 out);
      std::fclose(out);
    }
  }
}
