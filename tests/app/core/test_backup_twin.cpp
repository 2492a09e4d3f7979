// A damaged project file and its "_backup" twin at open.

#include "BackupTwin.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Checks what opening a project reports and offers when one or both files of the pair are damaged
// or gone. SetUp fills record and store, saves them as proj.qelp with its _backup twin in a
// temporary folder, and proves that both open before a test body runs. The table test then saves
// the pair afresh for each case, breaks it through damage() or QFile::remove, opens the chosen
// file and compares the offer with the case. An offered twin is saved in turn, which has to make
// both files readable again.
class BackupTwinTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  Model_DataBase record;
  Control_DataBase store;

  QString path(const QString& name) const { return dir.path() + "/" + name; }

  // A project of one model over two columns, saved with its twin.
  void SetUp() override {
    record.INITMDL(0);
    record.model_flag = 1;
    record.model_name = "proj";
    record.model_init_name = "M01";
    record.model_name_dir = path("proj.qelp");
    record.control_err_path = path("report.txt");
    record.Indicator_data = Value::map({{"x", Value::list()}, {"y", Value::list()}});
    record.model_file_upper_data = record.model_file_upper_data_all = QStringList{"x", "y"};
    record.model_file_lower_data_all = {{1, 2}, {3, 4}, {5, 6}};
    record.Basic_data[BasicSlot::Rows] = 3;
    record.Basic_data[BasicSlot::Columns] = 2;
    record.model_run_output_var = {1};
    store.control_raw_data = record.model_file_lower_data_all;
    store.AddMdlDB(record, 0);
    store.control_pnc[0] = {-1, -1};
    store.control_flag_add["auto_save_flag"] = 0;
    ASSERT_TRUE(saveProject(record, store));
    ASSERT_TRUE(openProject(path("proj.qelp"), Model_DataBase()).ok);
    ASSERT_TRUE(openProject(path("proj.qelp_backup"), Model_DataBase()).ok);
  }

  // XOR with a nonzero mask changes the middle byte whatever it held, and the length stays the
  // same, so the content is spoiled without truncation. The file must not be empty, since at()
  // needs a valid index.
  void damage(const QString& name) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    // readAll() leaves the position at the end, so without the seek the byte would be appended. In
    // a 101-byte file, byte 50 is the one replaced.
    f.seek(bytes.size() / 2);
    f.write(QByteArray(1, char(bytes.at(bytes.size() / 2) ^ 0x5a)));  // the checksum no longer holds
  }
};

TEST_F(BackupTwinTest, PathsOfThePair) {
  EXPECT_EQ(projectPathOf("/p/a.qelp"), "/p/a.qelp");
  EXPECT_EQ(projectPathOf("/p/a.qelp_backup"), "/p/a.qelp");
  EXPECT_EQ(twinPathOf("/p/a.qelp"), "/p/a.qelp_backup");
}

// What the message says and offers, by the state of each file of the pair,
// and which file the project then is.
TEST_F(BackupTwinTest, ADamagedFileNamesItsTwinAndOffersItWhenItReads) {
  struct Case {
    const char* what;
    const char* chosen;
    std::vector<const char*> damaged, removed;
    // Speaks of the chosen file alone: a readable twin still leaves this false, because the twin
    // arrives separately in offer.twin.
    bool opens;
    std::optional<TwinState> twin;  // the message's, when the chosen file does not open
    const char* named;              // the other file of the pair, as the message names it
  };
  const Case cases[] = {
      {"both sound", "proj.qelp", {}, {}, true, {}, ""},
      {"the twin chosen, both sound", "proj.qelp_backup", {}, {}, true, {}, ""},
      {"damaged, the twin reads", "proj.qelp", {"proj.qelp"}, {}, false, TwinState::Readable, "proj.qelp_backup"},
      {"both damaged", "proj.qelp", {"proj.qelp", "proj.qelp_backup"}, {}, false, TwinState::Unreadable,
       "proj.qelp_backup"},
      {"damaged without a twin", "proj.qelp", {"proj.qelp"}, {"proj.qelp_backup"}, false, TwinState::Missing,
       "proj.qelp_backup"},
      {"the twin chosen and damaged, the project file reads", "proj.qelp_backup", {"proj.qelp_backup"}, {}, false,
       TwinState::Readable, "proj.qelp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case: after "both damaged" neither file reads, and the next case needs a
    // sound pair to start from.
    ASSERT_TRUE(saveProject(record, store));
    for (const char* name : c.damaged) damage(name);
    for (const char* name : c.removed) QFile::remove(path(name));

    OpenOffer offer = openProjectOfferingTwin(path(c.chosen), Model_DataBase());
    EXPECT_EQ(offer.outcome.ok, c.opens);
    if (c.opens) EXPECT_EQ(offer.outcome.record.model_name_dir, QFileInfo(path("proj.qelp")).absoluteFilePath());
    if (c.twin) EXPECT_EQ(offer.outcome.message, damagedFileMessage(c.named, *c.twin, "proj.qelp"));
    // An empty optional compares unequal to Readable, so the cases that open also expect no offer.
    EXPECT_EQ(offer.twin.has_value(), c.twin == TwinState::Readable);
    if (offer.twin) {
      // The project stays NAME.qelp, so the next save writes both files again.
      ASSERT_TRUE(offer.twin->ok);
      EXPECT_EQ(offer.twin->record.model_name_dir, QFileInfo(path("proj.qelp")).absoluteFilePath());
      EXPECT_EQ(offer.twin->record.control_err_path, QFileInfo(path("report.txt")).absoluteFilePath());
      EXPECT_TRUE(offer.twin->store == store);
      ASSERT_TRUE(saveProject(offer.twin->record, offer.twin->store));
      for (const char* name : {"proj.qelp", "proj.qelp_backup"})
        EXPECT_TRUE(openProject(path(name), Model_DataBase()).ok) << name;
    }
  }
  // The loop compares the message with damagedFileMessage itself, so a change of wording would
  // pass there; the literal text is pinned here.
  EXPECT_EQ(damagedFileMessage("a.qelp_backup", TwinState::Readable, "a.qelp"),
            "This qelp file was damaged and cannot be loaded properly.\nThere might have had an issue when it was "
            "saved.\nIts twin a.qelp_backup reads as sound. Open it in its place?\nThe project stays a.qelp: the "
            "next save writes both files again.");
}

}  // namespace
