#pragma once
// One stand-in entry point for every engine: FakeEntry<F, layout>::call has
// exactly the parameter list of the interface's function type F, so the
// compiler checks each fake's signature against the header, and it hands
// its arguments to FakeInputs by their types, in order: the matrices (values
// then size) and scalars by the engine's layout, then the four texts, the
// five stored-sample arrays, the flags and the output buffers of the three
// lists. A C++ definition cannot take its parameters from a function type,
// so VELMORA_FAKE_ENTRY exports the instantiation under the engine's name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "fake_engine.h"

struct FakeMatrix {
  const double* FakeInputs::*values;
  const std::int32_t* FakeInputs::*size;
};

// A matrix argument by its FakeInputs name: the values and their size.
#define VELMORA_FAKE_MATRIX(name) \
  FakeMatrix { &FakeInputs::name, &FakeInputs::name##_size }

// The scalar arguments of the engines without penalties, and of those with
// them (the norm among the usual ones, the fold count last), in order.
inline constexpr std::array<double FakeInputs::*, 7> FakeUsualScalars{
    &FakeInputs::nbt,           &FakeInputs::itmax,    &FakeInputs::ceps,         &FakeInputs::moption,
    &FakeInputs::missing_value, &FakeInputs::ini_flag, &FakeInputs::progress_mode};
inline constexpr std::array<double FakeInputs::*, 9> FakePenaltyScalars{
    &FakeInputs::nbt,   &FakeInputs::itmax,    &FakeInputs::ceps,          &FakeInputs::moption, &FakeInputs::missing_value,
    &FakeInputs::lnorm, &FakeInputs::ini_flag, &FakeInputs::progress_mode, &FakeInputs::nfold};

// The arguments an engine has beyond those every one has, and its list lengths.
template <std::size_t Matrices, std::size_t Scalars>
struct FakeLayout {
  int analysisType;
  std::array<FakeMatrix, Matrices> matrices;  // in argument order
  std::array<double FakeInputs::*, Scalars> scalars;
  int ini, table, etc;  // the buffers of each list, IniOutputs element 0 included
  int arguments;        // the entry point's argument count, from the header

  // Matrices and stored samples are two arguments each; four texts of two,
  // the flags, and a buffer per other output element.
  constexpr int count() const {
    return int(2 * Matrices + Scalars) + 2 * 4 + 2 * 5 + ini + table + etc;
  }
};

template <class Layout>
class FakeGather {
 public:
  explicit FakeGather(const Layout& layout) : layout_(layout) {}

  void take(const double* values) { pending_ = values; }
  void take(const char* text) { text_ = text; }
  void take(char* text) { writable_ = text; }
  void take(double scalar) { in.*layout_.scalars[std::size_t(scalars_++)] = scalar; }
  void take(std::int32_t* flags) { in.ini0 = flags; }
  void take(const std::int32_t* size) {
    if (texts_ < 4 && (text_ != nullptr || writable_ != nullptr)) return takeText(size);
    if (texts_ < 4) {
      const FakeMatrix& m = layout_.matrices[std::size_t(matrices_++)];
      in.*m.values = pending_;
      in.*m.size = size;
      return;
    }
    in.sb[samples_] = pending_;
    in.sb_size[samples_++] = size;
  }
  void take(double* out) {
    const int k = outputs_++, ini = layout_.ini - 1;
    if (k < ini) in.ini[1 + k] = out;
    else if (k < ini + layout_.table) in.table[k - ini] = out;
    else in.etc[k - ini - layout_.table] = out;
  }

  // Every argument went where the layout says.
  bool complete() const {
    return matrices_ == int(layout_.matrices.size()) && scalars_ == int(layout_.scalars.size()) && texts_ == 4 &&
           samples_ == 5 && outputs_ == layout_.ini - 1 + layout_.table + layout_.etc;
  }

  FakeInputs in{};

 private:
  void takeText(const std::int32_t* size) {
    switch (texts_++) {
      case 0: in.dirp = text_, in.dirp_size = size; break;
      case 1: in.nmdl = text_, in.nmdl_size = size; break;
      case 2: in.nz = writable_, in.nz_size = size; break;
      default: in.nr = writable_, in.nr_size = size; break;
    }
    text_ = nullptr;
    writable_ = nullptr;
  }

  const Layout& layout_;
  const double* pending_ = nullptr;
  const char* text_ = nullptr;
  char* writable_ = nullptr;
  int matrices_ = 0, scalars_ = 0, texts_ = 0, samples_ = 0, outputs_ = 0;
};

template <class F, const auto& layout>
struct FakeEntry;

template <const auto& layout, class... A>
struct FakeEntry<std::int32_t(A...), layout> {
  static_assert(int(sizeof...(A)) == layout.arguments && layout.count() == layout.arguments,
                "the layout does not cover the header's argument list");
  static_assert(layout.ini <= 40 && layout.table <= 20 && layout.etc <= 20);

  static std::int32_t call(A... args) {
    FakeGather gather(layout);
    (gather.take(args), ...);
    if (!gather.complete()) {
      std::fprintf(stderr, "fake engine %d: its arguments do not match its layout\n", layout.analysisType);
      std::abort();
    }
    fake_engine(layout.analysisType, gather.in);
    return 7;
  }
};

#define VELMORA_FAKE_ENTRY(symbol, type, layout)                                                      \
  static_assert(std::is_same_v<decltype(symbol), type>, #symbol " is declared with another type"); \
  [[gnu::used]] static void export_##symbol() {                                                      \
    asm(".globl " #symbol "\n\t.type " #symbol ", @function\n\t.set " #symbol ", %c0" ::"i"(          \
        &FakeEntry<type, layout>::call));                                                            \
  }
