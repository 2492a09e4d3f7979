/*
 * Turns the engine's flat output buffers into the nested values the project keeps, then files them
 * under a model's key. convertOutputs walks the three output groups by their layout shapes and
 * picks a table, plain list or typed array for each element; storeOutputs moves the finished
 * result into the store. Conversion touches no store, so a failure during it leaves earlier
 * results in place. Lists and sizes are filled in step, so an index means the same element in
 * both.
 */
#include "OutputStore.h"

#include "DataMaker.h"
#include "OutputPlaces.h"
#include "RunInputs.h"
#include "StoredSampleForm.h"

namespace {

Value shapeValue(const BufferShape& s) {
  Value v = Value::list();
  for (int d = 0; d < s.dims; ++d) v.append(Value(s.size[std::size_t(d)]));
  return v;
}

double rounded(double x) { return roundDecimals(x, 7); }

// The label columns 0 to 2 of a table stay as delivered when `roundFrom` is 3.
Value table2(const std::vector<double>& b, const BufferShape& s, bool round, int roundFrom = 0) {
  // Buffers are column-major while the result is a list of rows. With a = 3 rows, row 1 of column
  // 2 is read from 2 * 3 + 1 = 7.
  const std::int64_t a = s.size[0], c = s.size[1];
  Value rows = Value::list();
  for (std::int64_t r = 0; r < a; ++r) {
    Value row = Value::list();
    for (std::int64_t j = 0; j < c; ++j) {
      double x = b[std::size_t(j * a + r)];
      if (round && j >= roundFrom) x = rounded(x);
      row.append(Value(x));
    }
    rows.append(std::move(row));
  }
  return rows;
}

Value table3(const std::vector<double>& b, const BufferShape& s) {
  // The third dimension becomes the outer list. Slices of 2 rows by 3 columns take 6 values each,
  // so slice 1 starts at index 6.
  const std::int64_t a = s.size[0], c = s.size[1], d = s.size[2];
  Value slices = Value::list();
  for (std::int64_t k = 0; k < d; ++k) {
    Value slice = Value::list();
    for (std::int64_t r = 0; r < a; ++r) {
      Value row = Value::list();
      for (std::int64_t j = 0; j < c; ++j) row.append(Value(rounded(b[std::size_t(j * a + r + k * a * c)])));
      slice.append(std::move(row));
    }
    slices.append(std::move(slice));
  }
  return slices;
}

Value plain(const std::vector<double>& b, const BufferShape& s) {
  Value v = Value::list();
  for (std::int64_t i = 0; i < s.count(); ++i) v.append(Value(b[std::size_t(i)]));
  return v;
}

// A 3-D element is kept in double precision in buffer order: the buffer itself becomes the array.
Value etcValue(std::vector<double>& b, const BufferShape& s) {
  if (s.dims == 3) {
    Value::F64 a;
    a.shape = {s.size[0], s.size[1], s.size[2]};
    // The array's data must hold exactly as many values as its shape says, whatever length the
    // buffer had. The move after it leaves the caller's buffer without its values.
    b.resize(std::size_t(s.count()));
    a.data = std::move(b);
    return Value(std::move(a));
  }
  // Other shapes are narrowed to float, which keeps about 7 significant digits.
  Value::F32 a;
  for (int d = 0; d < s.dims; ++d) a.shape.push_back(s.size[std::size_t(d)]);
  a.data.reserve(std::size_t(s.count()));
  for (std::int64_t i = 0; i < s.count(); ++i) a.data.push_back(float(b[std::size_t(i)]));
  return Value(std::move(a));
}

}  // namespace

Value emptyStoredArray() {
  Value::F64 a;
  a.shape = {0};
  return Value(std::move(a));
}

// Leaves the caller's buffers intact at the price of a full copy, since the overload it calls
// moves arrays out.
StoredOutputs convertOutputs(int type, const OutputBuffers& o, bool keepSamples) {
  OutputBuffers copy = o;
  return convertOutputs(type, std::move(copy), keepSamples);
}

// Afterwards the 3-D arrays of the third group and the kept draws are gone from `o`; it must not
// be read again for them.
StoredOutputs convertOutputs(int type, OutputBuffers&& o, bool keepSamples) {
  StoredOutputs out;
  for (auto& v : out.lists) v = Value::list();
  for (auto& v : out.sizes) v = Value::list();
  const auto& shapes = o.layout.shapes;

  for (std::size_t e = 0; e < shapes[0].size(); ++e) {
    const BufferShape& s = shapes[0][e];
    out.sizes[0].append(shapeValue(s));
    // Element 0 is taken from the convergence flags as integers, not from a value buffer.
    if (e == 0) {
      Value flags = Value::list();
      for (std::int32_t f : o.converged) flags.append(Value(int(f)));
      out.lists[0].append(std::move(flags));
    } else if (s.dims == 1) {
      out.lists[0].append(plain(o.values(0, int(e)), s));
    } else if (s.dims == 2) {
      // Elements 16 and 17 skip the rounding and keep the engine's full precision.
      out.lists[0].append(table2(o.values(0, int(e)), s, e != 16 && e != 17));
    } else {
      out.lists[0].append(table3(o.values(0, int(e)), s));
    }
  }
  for (std::size_t e = 0; e < shapes[1].size(); ++e) {
    const BufferShape& s = shapes[1][e];
    out.sizes[1].append(shapeValue(s));
    // The multilevel between-group tables (no other type has elements 14 and
    // 15) arrive as standard deviations: the engine takes the square roots of
    // the variance replicates, so that the SE is the SE of the deviation.
    // Their label columns stay as delivered.
    const bool between = int(e) == MultilevelTable::between_paths || int(e) == MultilevelTable::between_loadings;
    if (s.dims == 1)
      out.lists[1].append(plain(o.values(1, int(e)), s));
    else
      out.lists[1].append(table2(o.values(1, int(e)), s, true, between ? 3 : 0));
  }
  const int firstSample = StoredSampleForm::firstPlace(type);
  const int drawsPlace = StoredSampleForm::drawsPlace(type);
  for (std::size_t e = 0; e < shapes[2].size(); ++e) {
    const BufferShape& s = shapes[2][e];
    // The draws leave through `out.draws` or are dropped. Skipping the place before its shape is
    // appended keeps them out of both the list and its sizes.
    if (int(e) == drawsPlace) {
      if (keepSamples && s.dims == 2) {
        out.draws.rows = s.size[0];
        out.draws.samples = s.size[1];
        out.draws.positions = std::move(o.lists[2][e]);
        out.draws.positions.resize(std::size_t(s.count()));
      }
      continue;
    }
    // The allocated shape is recorded even where the samples are then replaced by an empty array,
    // so a size here does not prove that values were kept.
    out.sizes[2].append(shapeValue(s));
    const bool samplePlace = int(e) >= firstSample && int(e) < firstSample + velmora::api::stored_sample_buffers;
    out.lists[2].append(samplePlace && !keepSamples ? emptyStoredArray()
                                                    : etcValue(o.lists[2][std::size_t(e)], s));
  }
  return out;
}

void storeOutputs(Control_DataBase& S, int key, StoredOutputs o) {
  S.control_run_output0.insert(key, std::move(o.lists[0]));
  S.control_run_output1.insert(key, std::move(o.lists[1]));
  S.control_run_output2.insert(key, std::move(o.lists[2]));
  S.control_run_output0_size.insert(key, std::move(o.sizes[0]));
  S.control_run_output1_size.insert(key, std::move(o.sizes[1]));
  S.control_run_output2_size.insert(key, std::move(o.sizes[2]));
  S.control_run_state.insert(key, 1);
}
