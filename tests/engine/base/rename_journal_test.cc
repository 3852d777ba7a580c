// The rename journal of a restructure's switch-over: a series left at any point by a writer
// that died is completed by the next user, a journal cut short is dropped without touching a
// file, a failed series is put back, and a live writer is waited for, never overtaken.
#include "engine/base/rename_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "tests/support/test_support.h"

namespace {

using tarn::TRenameJournal;

// The engine code `action` fails with, 0 when it does not.
uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tarn::ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}
using TFiles = std::map<std::string, std::string>;  // name -> contents

// The switch-over of a table A whose new files are N.*: the old data and index files keep
// backups, the old BLOB file goes (it steps aside under N.BBK and is deleted at the end).
const std::vector<TRenameJournal::TStep> kSteps = {
    {"A.DAT", "A.DBK"}, {"A.IDX", "A.IBK"}, {"A.BLB", "N.BBK"}, {"N.DAT", "A.DAT"},
    {"N.IDX", "A.IDX"}, {"N.BBK", ""}};
const TFiles kBefore = {{"A.DAT", "old data"}, {"A.IDX", "old index"}, {"A.BLB", "old blobs"},
                        {"N.DAT", "new data"}, {"N.IDX", "new index"}};
const TFiles kAfter = {{"A.DAT", "new data"}, {"A.IDX", "new index"}, {"A.DBK", "old data"},
                       {"A.IBK", "old index"}};

class RenameJournalTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, contents] : kBefore) tarntest::WriteFileBytes(Path(name), {contents.begin(), contents.end()});
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Journal() const { return Path("A.RNJ"); }

  TFiles Files() const {
    TFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::vector<uint8_t> bytes = tarntest::ReadFileBytes(entry.path());
      files[entry.path().filename()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
  }

  // Begins the series and carries out its first `done` steps by hand, as a writer that then
  // died; the journal object goes (and with it the lock), the journal stays.
  void DieAfter(size_t done) {
    TRenameJournal journal;
    journal.Begin(Journal(), kSteps);
    for (size_t i = 0; i < done; ++i) {
      if (kSteps[i].To.empty()) {
        std::filesystem::remove(Path(kSteps[i].From));
      } else {
        std::filesystem::rename(Path(kSteps[i].From), Path(kSteps[i].To));
      }
    }
  }

  tarntest::TempDir dir_;
  tarn::TEngineScope engine_;
};

TEST_F(RenameJournalTest, ASeriesLeftAtAnyStepIsCompleted) {
  for (size_t done = 0; done <= kSteps.size(); ++done) {
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    SetUp();
    DieAfter(done);
    ASSERT_TRUE(TRenameJournal::Pending(Journal())) << done;
    TRenameJournal::Complete(Journal());
    EXPECT_EQ(Files(), kAfter) << "after " << done << " steps";
    TRenameJournal::Complete(Journal());  // nothing left to do
    EXPECT_EQ(Files(), kAfter) << "after " << done << " steps";
  }
}

TEST_F(RenameJournalTest, AJournalCutShortOrDamagedIsDroppedWithoutARename) {
  DieAfter(0);
  const std::vector<uint8_t> whole = tarntest::ReadFileBytes(Journal());
  std::vector<std::vector<uint8_t>> broken;
  for (size_t length = 0; length < whole.size(); length += 3) broken.emplace_back(whole.begin(), whole.begin() + length);
  for (size_t at : {size_t{0}, size_t{9}, size_t{17}, whole.size() / 2, whole.size() - 1}) {
    broken.push_back(whole);
    broken.back()[at] ^= 0x20;
  }
  for (const std::vector<uint8_t>& bytes : broken) {
    tarntest::WriteFileBytes(Journal(), bytes);
    TRenameJournal::Complete(Journal());
    EXPECT_EQ(Files(), kBefore) << bytes.size() << " bytes";
  }
}

TEST_F(RenameJournalTest, AFailedRenameIsPutBackAndTheJournalRemoved) {
  for (int64_t nth = 1; nth <= 5; ++nth) {
    TRenameJournal journal;
    journal.Begin(Journal(), kSteps);
    tarn::ArmFileFault({tarn::TFileFaultKind::kRename, nth, EACCES, false});
    EXPECT_EQ(ErrorOf([&] { journal.Run(); }), tarn::errOSError) << nth;
    tarn::DisarmFileFault();
    EXPECT_TRUE(journal.Undo()) << nth;
    EXPECT_EQ(Files(), kBefore) << "a failure at rename " << nth;
  }
  // A failed sync of the renames puts them back too; after it nothing fails.
  TRenameJournal journal;
  journal.Begin(Journal(), kSteps);
  tarn::ArmFileFault({tarn::TFileFaultKind::kSync, 1, EIO, false});
  EXPECT_EQ(ErrorOf([&] { journal.Run(); }), tarn::errWriteFailed);
  tarn::DisarmFileFault();
  EXPECT_TRUE(journal.Undo());
  EXPECT_EQ(Files(), kBefore);
}

TEST_F(RenameJournalTest, BeginRefusesWhileAnotherSeriesIsOpen) {
  TRenameJournal first;
  first.Begin(Journal(), kSteps);
  TRenameJournal second;
  EXPECT_EQ(ErrorOf([&] { second.Begin(Journal(), kSteps); }), tarn::errLockFailed);
  first.Run();
  first.Finish();
  EXPECT_EQ(Files(), kAfter);
}

// While a restructure copies, its journal only removes the new files: a user that finds it with
// its writer alive goes on at once (the writer holds the old table open); one whose writer is
// gone removes them.
TEST_F(RenameJournalTest, TheRemovalsOfAnUnfinishedCopyWaitForNobody) {
  const std::vector<TRenameJournal::TStep> removals = {{"N.DAT", ""}, {"N.IDX", ""}, {"N.BLB", ""}};
  {
    TRenameJournal copying;
    copying.Begin(Journal(), removals);
    TRenameJournal::Complete(Journal());
    EXPECT_EQ(Files().count("N.DAT"), 1u);
    EXPECT_TRUE(TRenameJournal::Pending(Journal()));
  }
  TRenameJournal::Complete(Journal());
  EXPECT_EQ(Files(), (TFiles{{"A.DAT", "old data"}, {"A.IDX", "old index"}, {"A.BLB", "old blobs"}}));
}

// The writer in another process holds the journal's lock for a while: the user that finds
// the journal waits for it and then has nothing to do; had it gone ahead, the writer's own
// renames would have failed.
TEST_F(RenameJournalTest, ALiveWriterIsWaitedFor) {
  std::filesystem::remove(Path("A.BLB"));
  std::filesystem::remove(Path("N.IDX"));
  std::filesystem::remove(Path("A.IDX"));
  tarntest::ChildProcess writer(tarntest::BuildProgram("tests/engine/base/base_rename_journal_helper"),
                                {dir_.path()});
  std::string answer;
  writer.WriteLine("begin");
  ASSERT_TRUE(writer.ReadLine(answer, 20000));
  ASSERT_EQ(answer, "ok");
  writer.WriteLine("finish 300");
  TRenameJournal::Complete(Journal());
  ASSERT_TRUE(writer.ReadLine(answer, 20000));
  EXPECT_EQ(answer, "ok") << "the writer's renames were done by someone else";
  EXPECT_EQ(Files(), (TFiles{{"A.DAT", "new data"}, {"A.DBK", "old data"}}));
  EXPECT_EQ(writer.Wait(), 0);
}

}  // namespace
