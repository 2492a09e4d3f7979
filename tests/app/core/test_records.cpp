// The model record, the project store and the undo stack as value types.

#include "Control_DataBase.h"
#include "Model_DataBase.h"
#include "MyStack.h"
#include "StoreFields.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>

namespace {

// A record that differs from the defaults in every field the store carries.
Model_DataBase richModel() {
  // Starts from a default record and sets field after field. A field that eachRecordField visits
  // must get a non-default value here, or ModelMovedIntoStoreAndBackIsEqualFieldByField fails and
  // names it.
  Model_DataBase r;
  r.model_name = "proj";
  r.model_sub_name = "sub";
  r.model_analysis_flag = 3;
  r.group_var_idx = 1;
  r.model_run_state = 1;
  r.model_init_name = "M01";
  r.model_post_ana_flag = Value::list({0, 4, Value::list({0, 2}), 3, 1, 100, 0});
  r.model_result = QStringList{"<p>line</p>", "plain"};
  r.model_result_add = QStringList{"added"};
  r.Basic_data[BasicSlot::Rows] = 3;
  r.Basic_data[BasicSlot::DataFile] = "/data/x.csv";
  r.Construct_data = Value::list({Value::list({"new1", 10, 20, 1, 0, 1, 0, -1, 1, Value::list({"a", "b"})})});
  // The keys stand out of alphabetical order on purpose: a map that sorted them would give a, b,
  // g, and the RealInd checks that expect a, g, b would fail.
  r.Indicator_data = Value::map({{"a", Value::list({Value::list({"a", 0, 0, 99.0, -1})})}, {"g", Value::list()}, {"b", Value::list()}});
  r.Path_data = Value::list({Value::list({0, 1, 99.0, 0})});
  r.Estimation_data[EstimationSlot::nbt] = 0;
  r.Higher_Construct_data = Value::list({Value::list({"high1"})});
  r.Factor_data = Value::list({Value::list({"fac1"})});
  r.Interaction_data = Value::list({Value::list({"x"})});
  r.Additional_Construct_data = Value::list({"a"});
  r.Additional_Higher_Construct_data = Value::list({-1});
  r.Ravod_data = Value::list({0, 1});
  // The NaN makes every comparison of this record depend on Value treating NaN as equal to NaN.
  // With plain floating-point equality, no round trip could compare equal.
  r.W_data = Value::list({Value::list({99.0}), Value::list({std::numeric_limits<double>::quiet_NaN()})});
  r.run_input_add1_reg = Value::list({Value::list({0, 0.5, 1}), 3, 2});
  r.run_input_add2[4] = 1;
  r.result_id_effect = QStringList{"id"};
  r.result_md_effect = QStringList{"md"};
  r.model_result_post_add = QStringList{"md", "id"};
  r.model_run_output_var = {1, 2, 3};
  return r;
}

TEST(Records, ModelMovedIntoStoreAndBackIsEqualFieldByField) {
  const Model_DataBase original = richModel();
  Control_DataBase store;
  store.AddMdlDB(original, 0);

  Model_DataBase back;
  ASSERT_EQ(back.CallCDB(store, 0), 1);
  // Every field the store carries comes back; the rest keep the defaults of `back`.
  Model_DataBase expected;
  // Builds the expected record from defaults plus the carried fields, so a field outside the list
  // that CallCDB changed would show up as a difference. The inner check keeps the test honest: a
  // field left at its default would compare equal even if it were never copied.
  eachRecordField([&](const char* name, auto, auto record, unsigned) {
    EXPECT_FALSE(original.*record == Model_DataBase().*record) << name << ": richModel leaves it at its default";
    expected.*record = original.*record;
  });
  EXPECT_TRUE(back == expected);
  EXPECT_EQ(back.RealInd(), (QStringList{"a", "g", "b"}));  // map keeps insertion order
  EXPECT_EQ(store.control_run_output_var, original.model_run_output_var);
}

TEST(Records, StoredCopyIsDeep) {
  Model_DataBase r = richModel();
  Control_DataBase store;
  store.AddMdlDB(r, 0);
  // Edits the source record inside its nested lists after storing it. Storage shared at any depth
  // would let these edits reach the store.
  r.Construct_data[0][0] = "changed";
  r.Indicator_data["a"].clear();
  EXPECT_EQ(store.control_Construct_data.at(0)[0][0].toText(), "new1");
  EXPECT_EQ(store.control_Indicator_data.at(0)["a"].size(), 1u);

  // The same holds between two stores: writing 99 into the copy must leave the 3 in the original.
  Control_DataBase copy = store;
  copy.control_Basic_data[0][6] = 99;
  EXPECT_EQ(store.control_Basic_data.at(0)[6].toInt(), 3);
}

TEST(Records, CallCDBOnIncompleteStoreLeavesRecordAndReportsZero) {
  Control_DataBase store;
  store.AddMdlDB(richModel(), 0);
  // One missing per-model field is enough to make key 0 incomplete. Key 7 below was never stored
  // at all; both cases return 0 and must leave no half-loaded record behind.
  store.control_W_data.remove(0);
  Model_DataBase r;
  const Model_DataBase before = r;
  EXPECT_EQ(r.CallCDB(store, 0), 0);
  EXPECT_EQ(r.CallCDB(store, 7), 0);
  EXPECT_TRUE(r == before);
}

// A model's page shows its own post-analysis lines only: opening another
// model replaces them, and a store from a file that predates the per-model
// lines gives each model its own mediation and conditional lines.
TEST(Records, PostAnalysisLinesBelongToTheirModel) {
  Control_DataBase store;
  Model_DataBase first = richModel(), second = richModel();
  first.result_id_effect = first.model_result_post_add = QStringList{"Mediation analysis (Model : 1)"};
  first.result_md_effect.clear();
  second.result_id_effect.clear();
  second.result_md_effect = second.model_result_post_add = QStringList{"Conditional Process Analysis (Model : 2)"};
  store.AddMdlDB(first, 0);
  store.AddMdlDB(second, 1);

  // Begins with the first model's lines already in place, so a CallCDB that appended instead of
  // replacing would leave both models' lines here.
  Model_DataBase r = first;
  ASSERT_EQ(r.CallCDB(store, 1), 1);
  EXPECT_EQ(r.model_result_post_add, second.model_result_post_add);
  ASSERT_EQ(r.CallCDB(store, 0), 1);
  EXPECT_EQ(r.model_result_post_add, first.model_result_post_add);

  // Unlike a missing W_data entry, missing lines of this kind do not make the load fail: CallCDB
  // still returns 1 and takes them from the model's id and md effects. Each model here has just
  // one of the two, which tells whose lines came back.
  store.control_result_post_add.clear();  // an older file
  ASSERT_EQ(r.CallCDB(store, 1), 1);
  EXPECT_EQ(r.model_result_post_add, second.result_md_effect);
  ASSERT_EQ(r.CallCDB(store, 0), 1);
  EXPECT_EQ(r.model_result_post_add, first.result_id_effect);

  // A new empty model of the project starts without any.
  r.INITMDL(1);
  EXPECT_TRUE(r.model_result_post_add.isEmpty());
}

TEST(Records, KeysPositionsAndModelOrder) {
  Control_DataBase s;
  // An empty store hands out 0 as its first key, and a position outside the list gives -1 rather
  // than a key.
  EXPECT_EQ(s.NextKey(), 0);
  EXPECT_EQ(s.ReturnKey(0), -1);
  Model_DataBase r;
  for (int k : {0, 1, 2}) s.AddMdlDB(r, k);
  EXPECT_EQ(s.control_number, 3);
  EXPECT_EQ(s.NextKey(), 3);
  EXPECT_EQ(s.ReturnKey(2), 2);
  EXPECT_EQ(s.ReturnKey(3), -1);
  EXPECT_EQ(s.ReturnKey(-1), -1);

  s.AddMdlDB(r, 1);  // a stored key keeps its place
  EXPECT_EQ(s.ReturnAllKey(), (std::vector<int>{0, 1, 2}));

  // Keys and positions part here: with keys 0 and 2 left, key 2 moves to position 1. The next key
  // is still 3, one past the largest, so the gap at 1 is not filled.
  s.DelMDLDB(1);
  EXPECT_EQ(s.control_number, 2);
  EXPECT_EQ(s.ReturnIdx(2), 1);
  EXPECT_EQ(s.ReturnIdx(1), -1);
  EXPECT_EQ(s.NextKey(), 3);

  s.DelMDLDB(2);  // the largest key is given again
  EXPECT_EQ(s.NextKey(), 1);
  s.AddMdlDB(r, s.NextKey());
  EXPECT_EQ(s.ReturnAllKey(), (std::vector<int>{0, 1}));
  EXPECT_EQ(s.ReturnFirstKey(), 0);
}

TEST(Records, DeleteKeepsRunOutputsOfTheKey) {
  Control_DataBase s;
  s.AddMdlDB(Model_DataBase(), 0);
  s.AddMdlDB(Model_DataBase(), 1);
  s.control_run_output0[1] = Value::list({1});
  s.control_pnc[1] = {-1, -1};
  s.DelMDLDB(1);
  EXPECT_TRUE(s.control_run_output0.contains(1));
  EXPECT_FALSE(s.control_pnc.contains(1));

  // Every per-model field of the key goes, the run outputs alone stay; the other key keeps all.
  eachStoreField([&](const char*, auto store, auto, unsigned) {
    // Indexing creates an empty entry for key 1 in each per-model field, so the check after the
    // second delete has something to find gone. Without it, fields that were never filled would
    // pass unnoticed.
    if constexpr (isPerModel<decltype(store)>) (s.*store)[1];
  });
  s.DelMDLDB(1);
  eachStoreField([&](const char* name, auto store, auto record, unsigned flags) {
    if constexpr (isPerModel<decltype(store)>) {
      EXPECT_EQ((s.*store).contains(1), bool(flags & StoreField::KeptOnDelete)) << name;
      // AddMdlDB fills only the fields that have a counterpart in the record. A field listed with
      // a null pointer instead has no entry for key 0 to begin with.
      EXPECT_EQ((s.*store).contains(0), !std::is_null_pointer_v<decltype(record)>) << name;
    }
  });
}

TEST(Records, ClearDBRestoresDefaults) {
  Control_DataBase s;
  s.AddMdlDB(richModel(), 0);
  s.control_raw_data = {{1, 2}};
  s.control_flag_add["auto_save_flag"] = 0;
  s.ClearDB();
  EXPECT_TRUE(s == Control_DataBase());
  EXPECT_EQ(s.autoSaveFlag(), 1);
}

TEST(Records, NewEmptyModelKeepsDataAndMissingCode) {
  Model_DataBase r = richModel();
  r.model_file_upper_data_all = QStringList{"a", "g", "b"};
  // Leaves out "g", so the later comparison shows that INITMDL(1) puts the full list of columns
  // back.
  r.model_file_upper_data = QStringList{"a", "b"};
  r.model_file_lower_data_all = {{1, 2, 3}};
  r.model_name_dir = "/p/proj.qelp";
  r.Estimation_data[EstimationSlot::missing_value] = -99.0;
  r.Estimation_data[EstimationSlot::itmax] = 5;
  r.Basic_data[BasicSlot::Components] = 4;

  r.INITMDL(1);
  EXPECT_EQ(r.Basic_data[BasicSlot::Components].toInt(), 0);
  EXPECT_EQ(r.Basic_data[BasicSlot::Rows].toInt(), 3);
  EXPECT_EQ(r.Basic_data[BasicSlot::DataFile].toText(), "/data/x.csv");
  EXPECT_TRUE(r.Construct_data.isEmpty());
  EXPECT_TRUE(r.Path_data.isEmpty());
  EXPECT_EQ(r.RealInd(), (QStringList{"a", "g", "b"}));
  // The indicator keys survive because they name the data's columns, while the list under each key
  // is emptied.
  EXPECT_TRUE(r.Indicator_data["a"].isEmpty());
  // Within the same estimation settings the missing code of -99 stays, but the iteration limit of
  // 5 goes back to its default of 100.
  EXPECT_EQ(r.Estimation_data[EstimationSlot::missing_value].toDouble(), -99.0);
  EXPECT_EQ(r.Estimation_data[EstimationSlot::itmax].toInt(), 100);
  EXPECT_EQ(r.group_var_idx, -1);
  EXPECT_EQ(r.model_file_upper_data, r.model_file_upper_data_all);
  EXPECT_EQ(r.model_name_dir, "/p/proj.qelp");
  EXPECT_EQ(r.model_file_lower_data_all.rows(), 1);

  // With 0 nothing is kept, not even the data, the column names or the project path.
  r.INITMDL(0);
  EXPECT_TRUE(r == Model_DataBase());
}

TEST(Records, InitSYSEnables) {
  Model_DataBase r;
  r.InitSYS(1);
  EXPECT_EQ(r.menu_btn, std::vector<int>(8, 1));
  EXPECT_EQ(r.div_menu_btn[1], std::vector<int>(11, 1));
  // The third tab stays at 0 in both modes; InitSYS switches only the first one.
  EXPECT_EQ(r.menu_tab, (std::vector<int>{1, 1, 0}));
  r.InitSYS(0);
  EXPECT_EQ(r.menu_btn, (std::vector<int>{1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.div_menu_btn[2], std::vector<int>(6, 0));
  EXPECT_EQ(r.menu_tab, (std::vector<int>{0, 1, 0}));
}

TEST(Records, UndoStackKeepsTheThreeMostRecentSnapshots) {
  // The argument is one less than the number of snapshots kept: with 2, pushing 1 to 5 drops 1 and
  // 2 and leaves 3, 4 and 5, popped newest first.
  MyStack stack(2);
  Model_DataBase r;
  for (int i = 1; i <= 5; ++i) {
    r.zoom = i;
    stack.push(r);
  }
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_EQ(stack.pop().zoom, 5);
  EXPECT_EQ(stack.pop().zoom, 4);
  EXPECT_EQ(stack.pop().zoom, 3);
  EXPECT_TRUE(stack.isEmpty());

  r.Construct_data = Value::list({1});
  stack.push(r);
  r.Construct_data.append(2);  // the snapshot is a copy
  EXPECT_EQ(stack.pop().Construct_data.size(), 1u);
}

TEST(Value, MapsKeepInsertionOrderAndCompareNaN) {
  Value m = Value::map();
  m["z"] = 1;
  m["a"] = 2;
  m[5] = "five";
  m["z"] = 3;  // replaced in place
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.keys()[0].toText(), "z");
  // Text and integer keys share one map. Writing "z" again added no entry, so 5 is still third.
  EXPECT_EQ(m.keys()[2].toInt(), 5);
  EXPECT_EQ(m["z"].toInt(), 3);
  EXPECT_TRUE(m.remove(Value("a")));
  EXPECT_FALSE(m.contains(Value("a")));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Value::list({nan, 1}), Value::list({nan, 1}));
  EXPECT_NE(Value(1), Value(1.0));  // kinds differ
  EXPECT_THROW((void)Value::list({1})[3], std::out_of_range);
}

// The hashed index of large maps against a plain ordered list searched in
// order: random edits over keys whose hashes collide (null and 0, NaN and
// 0x7ff8), keys equal across signs (0.0 and -0.0) and keys of different kinds
// that must stay apart (1 and 1.0), while the map grows past the size that
// starts the index and shrinks below it again.
TEST(Value, HashedMapsFindWhatAnOrderedSearchFinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ten special keys and sixty texts make 70, but 0.0 and -0.0 are one key, so the map never holds
  // more than 69 entries.
  std::vector<Value> pool = {Value(), Value(0), Value(0x7ff8), Value(nan), Value(0.0), Value(-0.0),
                             Value(1), Value(1.0), Value(std::int64_t(1) << 40), Value("")};
  for (int i = 0; i < 60; ++i) pool.push_back(Value(QString("k%1").arg(i)));

  using Reference = std::vector<std::pair<Value, int>>;
  // Linear search with Value's own equality, no hashing involved. It defines the right answer for
  // the map; -1 means absent.
  auto position = [](const Reference& ref, const Value& key) {
    for (std::size_t i = 0; i < ref.size(); ++i)
      if (ref[i].first == key) return int(i);
    return -1;
  };
  // Compares entry by entry in order, so a map with the right contents in the wrong order also
  // fails.
  auto same = [](const Value& m, const Reference& ref) {
    if (m.size() != ref.size()) return false;
    for (std::size_t i = 0; i < ref.size(); ++i)
      if (m.asMap()[i].first != ref[i].first || m.asMap()[i].second.toInt() != ref[i].second) return false;
    return true;
  };

  // The fixed seed gives the same edits on each run, so a failure comes back at the step it
  // prints.
  std::mt19937 gen(7);
  Value m = Value::map();
  Reference ref;
  for (int step = 0; step < 20000; ++step) {
    const Value& key = pool[gen() % pool.size()];
    // Must be taken before the edit, since it decides whether the reference list appends,
    // overwrites or erases.
    const int at = position(ref, key);
    switch (gen() % 8) {
      case 0:
      case 1:
      case 2:
        m.insert(key, step);
        if (at < 0) ref.emplace_back(key, step);
        else ref[std::size_t(at)].second = step;
        break;
      case 3:
        m.item(key) = step;
        if (at < 0) ref.emplace_back(key, step);
        else ref[std::size_t(at)].second = step;
        break;
      case 4:
        ASSERT_EQ(m.remove(key), at >= 0) << step;
        // Erasing moves later entries down by one while keeping their order. The map must do the
        // same, and its index must follow the new positions.
        if (at >= 0) ref.erase(ref.begin() + at);
        break;
      case 5: {
        // A copy carries a working index of its own.
        const Value& k2 = pool[gen() % pool.size()];
        // The copy is edited and then assigned back, so later steps run on a map that has been
        // through both copying and assignment.
        Value copy = m;
        copy.insert(k2, -1);
        m = copy;
        const int p2 = position(ref, k2);
        if (p2 < 0) ref.emplace_back(k2, -1);
        else ref[std::size_t(p2)].second = -1;
        break;
      }
      case 6:
        // Values changed in place leave the keys, and so the index, alone.
        for (auto& e : m.asMap()) e.second = e.second.toInt() + 1;
        for (auto& e : ref) ++e.second;
        break;
      default:
        // Clears about once in 400 steps (one case in 8, then one in 50), some 50 times in the
        // run, which leaves the map time to grow large in between.
        if (gen() % 50 == 0) {
          m.clear();
          ref.clear();
        }
        break;
    }
    ASSERT_EQ(m.contains(key), position(ref, key) >= 0) << step;
    // Searched again because the edit may have added, removed or moved the key. Case 5 can even
    // add it through k2.
    const int now = position(ref, key);
    // Reading an absent key through at gives a null value. Stored values here are always integers,
    // so null can only mean absent.
    ASSERT_EQ(m.at(key).isNull(), now < 0) << step;
    if (now >= 0) ASSERT_EQ(m.at(key).toInt(), ref[std::size_t(now)].second) << step;
    // The full walk is costly, so it runs every 97th step; the per-key checks above cover each
    // step, and one last walk follows the loop.
    if (step % 97 == 0) ASSERT_TRUE(same(m, ref)) << step;
  }
  EXPECT_TRUE(same(m, ref));
  EXPECT_TRUE(m.contains(Value(-0.0)) == m.contains(Value(0.0)));
}

}  // namespace
