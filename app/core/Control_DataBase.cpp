/*
 * Copies models between the record and the store's per-field maps, and translates between model
 * keys and positions. Adding and deleting walk the field table of StoreFields.h, whose flags
 * decide how a field is treated. control_name defines which models exist and their order, and
 * control_number is recomputed from its size after either change.
 */
#include "Control_DataBase.h"

#include "Model_DataBase.h"
#include "StoreFields.h"

Control_DataBase::Control_DataBase() = default;

// The member initializers in the class serve as the reset values, so a new field needs no line
// here.
void Control_DataBase::ClearDB() { *this = Control_DataBase(); }

void Control_DataBase::AddMdlDB(const Model_DataBase& r, int key) {
  eachStoreField([&](const char*, auto store, auto record, unsigned flags) {
    // Fields without a record counterpart are skipped, per-model fields go under the key, and
    // project-wide fields are overwritten only when flagged ProjectFromRecord.
    if constexpr (std::is_null_pointer_v<decltype(record)>) return;
    else if constexpr (isPerModel<decltype(store)>) (this->*store).insert(key, r.*record);
    else if (flags & StoreField::ProjectFromRecord) this->*store = r.*record;
  });
  control_number = int(control_name.size());
}

void Control_DataBase::DelMDLDB(int key) {
  eachStoreField([&](const char*, auto store, auto, unsigned flags) {
    if constexpr (isPerModel<decltype(store)>)
      if (!(flags & StoreField::KeptOnDelete)) (this->*store).remove(key);
  });
  control_number = int(control_name.size());
}

QStringList Control_DataBase::PostLines(int key) const {
  // An entry that exists but is empty still counts: the page then shows no lines, with no fallback
  // to the older ones.
  if (control_result_post_add.contains(key)) return control_result_post_add.at(key);
  return control_result_id_effect.value(key) + control_result_md_effect.value(key);
}

void Control_DataBase::AddPostLines(int key, const QStringList& lines) {
  // Without this test the insert would create lines for a model that does not exist.
  if (!control_name.contains(key)) return;
  // Going through PostLines carries the fallback lines into the new entry; once it exists, the
  // fallback is no longer used and they would vanish from the page.
  control_result_post_add.insert(key, PostLines(key) + lines);
}

int Control_DataBase::NextKey() const {
  if (control_name.isEmpty()) return 0;
  // Keys are not positions: after deleting key 1 from 0, 1, 2 the next key is 3. The result is
  // unused as long as keys rise along the model order.
  return (control_name.end() - 1)->first + 1;
}

int Control_DataBase::ReturnKey(int position) const {
  if (position < 0 || std::size_t(position) >= control_name.size()) return -1;
  return (control_name.begin() + position)->first;
}

int Control_DataBase::ReturnIdx(int key) const {
  int i = 0;
  for (const auto& e : control_name) {
    if (e.first == key) return i;
    ++i;
  }
  return -1;
}

std::vector<int> Control_DataBase::ReturnAllKey() const { return control_name.keys(); }

int Control_DataBase::ReturnFirstKey() const { return control_name.isEmpty() ? -1 : control_name.begin()->first; }

int Control_DataBase::autoSaveFlag() const {
  if (!control_flag_add.isMap()) return 0;
  return control_flag_add.at(Value("auto_save_flag")).toInt(0);
}
