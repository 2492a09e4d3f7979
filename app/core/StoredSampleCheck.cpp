#include "StoredSampleCheck.h"

#include "CborSource.h"
#include "CborValueCodec.h"
#include "ProjectFormat.h"
#include "StoredSampleForm.h"

#include <QBuffer>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace StoredSampleCheck {

bool drawsSound(const Control_DataBase& store, const KeyMap<SampleDraws>& draws, quint32 version, bool present) {
  if (!ProjectFile::formatHoldsDraws(version)) return !present;
  // The open checks draws against the frame of their run's model.
  for (const auto& [key, d] : draws)
    if (!store.control_run_model.contains(key) || !store.control_run_output2.contains(key) ||
        !store.control_run_output2_size.contains(key) ||
        !StoredSampleForm::drawsFit(d, store.control_run_output2.at(key), store.control_run_output2_size.at(key),
                                    store.control_analysis_flag.value(key, 0)))
      return false;
  return true;
}

namespace {

// One value off its bytes, as the reader decodes it, and nothing after it.
template <typename T>
bool decoded(const QByteArray& bytes, T& out) {
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  CborSource in(&buffer, quint64(bytes.size()));
  CborValueCodec::setExtentLimit(std::int64_t(bytes.size()));
  try {
    return CborValueCodec::dec(in, out) && in.left() == 0;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

QString notReadable(const Control_DataBase& store, int key) {
  const std::vector<int> keys = store.ReturnAllKey();
  const auto at = std::find(keys.begin(), keys.end(), key);
  const QString model = at == keys.end() ? QString::number(key) : QString::number(at - keys.begin() + 1);
  return QStringLiteral("The stored bootstrap samples of model %1 would not open again from the file; "
                        "the file on disk was left as it was.")
      .arg(model);
}

}  // namespace

QString readBack(const Control_DataBase& store, const Written& written, quint32 version) {
  for (const Written::Rule& r : written.rules) {
    Value rule;
    if (!ProjectFile::formatHoldsRules(version) || !store.control_run_output2.contains(r.key) ||
        !decoded(r.bytes, rule) ||
        !StoredSampleForm::ruleFits(rule, r.place, store.control_run_output2.at(r.key),
                                    store.control_analysis_flag.value(r.key, 0)))
      return notReadable(store, r.key);
  }
  if (!written.drawsPresent) return {};
  KeyMap<SampleDraws> draws;
  const bool read = decoded(written.draws, draws);
  if (read && draws == store.control_run_draws && drawsSound(store, draws, version, true)) return {};
  // The first model whose draws do not read back as they are.
  for (const auto& [key, d] : store.control_run_draws) {
    KeyMap<SampleDraws> one;
    one.insert(key, d);
    if (!read || !draws.contains(key) || !(draws.at(key) == d) || !drawsSound(store, one, version, true))
      return notReadable(store, key);
  }
  // Draws the store does not hold (no payload writes them).
  return notReadable(store, draws.isEmpty() ? -1 : draws.begin()->first);
}

}  // namespace StoredSampleCheck
