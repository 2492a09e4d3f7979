// The project reader's memory is bounded by what the file may hold: a file
// whose small items would become far more memory than its bytes is damaged,
// found once the reader has counted the bound, whatever its checksum says
// and however little memory is left. Time and peak memory of the same files
// are measured in bench/app/bench_crafted_project.
#include "CraftedProjectFiles.h"
#include "ProjectFile.h"
#include "ProjectOps.h"
#include "QtPrinters.h"
#include "import/limited_memory_child.h"
#include "read_budget.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Past the bound for every kind (items of a byte or two that become 8 bytes
// and more), yet quick to make; the benchmark reads them at 50 MB.
constexpr std::int64_t FileBytes = std::int64_t(24) << 20;

TEST(ProjectFileMemory, SmallItemsPastTheBoundAreDamage) {
  for (const crafted::Kind& k : crafted::kinds()) {
    SCOPED_TRACE(k.name);
    const QByteArray bytes = crafted::file(k, FileBytes);
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(bytes);
    EXPECT_EQ(read.status, ProjectFile::ReadStatus::Damaged);
    // The reader stopped at its bound, not at the end of what the file asks for.
    EXPECT_LE(read.memoryCounted, data_import::readBoundFor(quint64(bytes.size())) + 1);
    EXPECT_TRUE(read.store == Control_DataBase());
  }
}

// The same files, fewer items: what the bound lets through reads as it is.
TEST(ProjectFileMemory, SmallItemsWithinTheBoundRead) {
  for (const crafted::Kind& k : crafted::kinds()) {
    if (k.listHead == 0 || k.name == "empty lists as ragged rows") continue;  // damage at any size
    SCOPED_TRACE(k.name);
    const ProjectFile::ReadResult read = ProjectFile::decodeFile(crafted::file(k, 4096));
    EXPECT_EQ(read.status, ProjectFile::ReadStatus::Ok);
    EXPECT_GT(read.memoryCounted, 4096u);
  }
}

// The same budget weighs the values against the memory the program has
// left: a sound file whose values pass it is too large to open here (as a
// file longer than that memory is), never damaged, and one byte more of
// memory opens it.
TEST(ProjectFileMemory, ASoundFilePastTheMemoryLeftIsTooLargeNotDamaged) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sound.qelp");
  for (const crafted::Kind& k : crafted::kinds()) {
    if (k.listHead == 0 || k.name == "empty lists as ragged rows") continue;
    SCOPED_TRACE(k.name);
    const QByteArray bytes = crafted::file(k, 4096);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    const quint64 counted = ProjectFile::decodeFile(bytes).memoryCounted;
    ASSERT_GT(counted, quint64(bytes.size()));  // past the length, so that the length alone does not tell
    EXPECT_EQ(ProjectFile::readFile(path, double(counted - 1)).status, ProjectFile::ReadStatus::NoMemory);
    EXPECT_EQ(ProjectFile::readFile(path, double(counted)).status, ProjectFile::ReadStatus::Ok);
  }
}

#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer reserves the whole address space
// With 2 GB of address space, as under `ulimit -v 2000000`: damage, never "not damaged".
TEST(ProjectFileMemory, ALimitedAddressSpaceStillSaysDamaged) {
  QTemporaryDir dir;
  const QString path = dir.filePath("crafted.qelp");
  for (const char* name : {"small integers in a value", "empty strings as report lines", "empty maps in a value"}) {
    SCOPED_TRACE(name);
    const crafted::Kind& k = *std::find_if(crafted::kinds().begin(), crafted::kinds().end(),
                                           [&](const crafted::Kind& c) { return c.name == name; });
    {
      const QByteArray bytes = crafted::file(k, FileBytes);
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(bytes), bytes.size());
    }
    EXPECT_EQ(in_child_with_room(rlim_t(2000000) << 10,
                                 [&] { return openProject(path, Model_DataBase()).message == damagedFileMessage(); }),
              0);
  }
}
#endif

}  // namespace
