// The cursor beside a second user that is a real process: a page read that notices the other
// user's change restarts the running operation on a fresh view; a movement whose current leaf
// was dropped ends not positioned, and the re-find by key brings the cursor back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/index/index_cursor.h"
#include "tests/engine/index/index_fixture.h"

namespace tarntest {
namespace {

std::vector<uint8_t> KeyOf(TTestTable& table, tarn::TIndexFile& index, int32_t value) {
  std::vector<uint8_t> record = table.NewRecord(value);
  table.SetInt(record, 1, value);
  std::vector<uint8_t> key(tarn::kKeyBufferSize);
  index.BuildKey(record.data(), key.data());
  return key;
}

TEST(IndexCursorSharingTest, AnotherUsersInsertsRestartCountsAndMovements) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger);
  TIndexFixture fixture(table);
  tarn::TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  for (int32_t v = 1; v <= 1000; ++v) {
    index.InsertKey(KeyOf(table, index, v).data(), v);
    index.IncRecordCount();
  }
  fixture.Reopen(false);
  int restarts = 0;
  index.SetPageReadCheck([&index, &restarts] {
    if (!index.HeaderChanged()) return false;
    index.DiscardPages();
    ++restarts;
    return true;
  });
  tarn::TIndexCursor cursor(index);
  cursor.Open();
  int32_t firstLeaf = 0;
  {
    tarn::TPageRef root = index.GetPage(index.RootOf(0), false);
    ASSERT_FALSE(root->IsLeaf());
    firstLeaf = root->Entry(1).Count;
  }
  cursor.MoveBy(firstLeaf - 1);  // the last entry of the first leaf: only it and the root cached
  ASSERT_EQ(cursor.GetCurrentRecordNo(), firstLeaf);

  ChildProcess other(BuildProgram("tests/engine/index/index_writer_helper"), {fixture.Path()});
  other.WriteLine("insert 1001 6000");
  std::string answer;
  ASSERT_TRUE(other.ReadLine(answer));
  ASSERT_EQ(answer, "ok");

  // The next leaf must be read: the change is noticed, the caches and the leaf are gone.
  cursor.MoveBy(1);
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(cursor.Bof());
  EXPECT_TRUE(cursor.Eof());
  EXPECT_EQ(cursor.GetCurrentRecordNo(), 0);

  EXPECT_EQ(
      cursor.CountKeysBetween(KeyOf(table, index, 1).data(), KeyOf(table, index, 9000).data()),
      6000);
  std::vector<uint8_t> key = KeyOf(table, index, firstLeaf);
  EXPECT_TRUE(cursor.FindKey(key.data(), true, true));
  EXPECT_EQ(cursor.GetCurrentRecordNo(), firstLeaf);
  EXPECT_EQ(cursor.GetSequenceNo(), firstLeaf);
  cursor.Last();
  EXPECT_EQ(cursor.GetCurrentRecordNo(), 6000);
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_GE(restarts, 1);
  index.SetPageReadCheck(nullptr);
}

}  // namespace
}  // namespace tarntest
