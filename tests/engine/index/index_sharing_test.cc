// Two users of one index file, the second a real process: the change counter tells the first
// one about the other's writes, and a page read that finds a change asks for a restart.
#include <gtest/gtest.h>

#include <string>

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

TEST(IndexSharingTest, PageReadAfterAnotherUsersChangeRestartsOnAFreshView) {
  TTestTable table;
  table.AddField(tarn::kTypeInteger);
  TIndexFixture fixture(table);
  tarn::TIndexFile& index = fixture.Index();
  index.DefinePrimaryIndex(TTestTable::Definition("", {1}, 5, 1));
  for (int32_t v = 1; v <= 1000; ++v) index.InsertKey(KeyOf(table, index, v).data(), v);
  fixture.Reopen(false);
  int restarts = 0;
  index.SetPageReadCheck([&index, &restarts] {
    if (!index.HeaderChanged()) return false;
    index.DiscardPages();
    ++restarts;
    return true;
  });
  // This user caches the root and the leaf of 500; the leaves on the right stay on disk.
  EXPECT_TRUE(index.KeyExists(KeyOf(table, index, 500).data()));

  ChildProcess other(BuildProgram("tests/engine/index/index_writer_helper"), {fixture.Path()});
  other.WriteLine("insert 1001 6000");
  std::string answer;
  ASSERT_TRUE(other.ReadLine(answer));
  ASSERT_EQ(answer, "ok");
  // The cached root is stale; the leaf it leads to must be read, which notices the change.
  EXPECT_TRUE(index.KeyExists(KeyOf(table, index, 5000).data()));
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(index.KeyExists(KeyOf(table, index, 6000).data()));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(other.Wait(), 0);
  index.SetPageReadCheck(nullptr);
  EXPECT_TRUE(fixture.Verify().empty());
}

}  // namespace
}  // namespace tarntest
