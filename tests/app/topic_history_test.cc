// The topic history: at most 100 entries, the position, Prior and Next.
#include "app/topic_history.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvalo {
namespace {

// Drives a TTopicHistory through adding, walking, overflow and clearing, with a fresh object in
// each test. Add puts the position on the new entry, while Prior and Next move it by one and
// return the ID found there. Both throw std::logic_error when there is nowhere to go, so a caller
// asks CanPrior or CanNext first.
TEST(TopicHistoryTest, StartsEmptyWithBothDirectionsClosed) {
  TTopicHistory history;
  EXPECT_EQ(history.Count(), 0u);
  EXPECT_EQ(history.Position(), 0u);
  EXPECT_FALSE(history.CanPrior());
  EXPECT_FALSE(history.CanNext());
  EXPECT_THROW(history.Prior(), std::logic_error);
  EXPECT_THROW(history.Next(), std::logic_error);
}

TEST(TopicHistoryTest, OneEntryOpensNoDirection) {
  TTopicHistory history;
  history.Add(7);
  EXPECT_FALSE(history.CanPrior());
  EXPECT_FALSE(history.CanNext());
}

TEST(TopicHistoryTest, PriorAndNextWalkTheEntries) {
  TTopicHistory history;
  for (int id : {1, 2, 3}) history.Add(id);
  EXPECT_EQ(history.Position(), 2u);
  EXPECT_EQ(history.Prior(), 2);
  EXPECT_EQ(history.Prior(), 1);
  EXPECT_EQ(history.Position(), 0u);
  EXPECT_FALSE(history.CanPrior());
  EXPECT_TRUE(history.CanNext());
  EXPECT_EQ(history.Next(), 2);
  EXPECT_EQ(history.Next(), 3);
  EXPECT_FALSE(history.CanNext());
  EXPECT_TRUE(history.CanPrior());
}

TEST(TopicHistoryTest, AddAfterPriorAppendsAfterTheNewest) {
  TTopicHistory history;
  for (int id : {1, 2, 3}) history.Add(id);
  history.Prior();
  // Prior has left the position at 1, on ID 2. Add does not cut off the later ID 3: 9 goes in at
  // index 3 and the position jumps there.
  history.Add(9);
  EXPECT_EQ(history.Count(), 4u);
  EXPECT_EQ(history.Position(), 3u);
  EXPECT_EQ(history.Entry(2), 3);
  EXPECT_EQ(history.Entry(3), 9);
  EXPECT_FALSE(history.CanNext());
}

TEST(TopicHistoryTest, KeepsTheLastHundred) {
  TTopicHistory history;
  // One more than fits: ID 1 drops out, so index 0 holds 2 and index 99 holds 101. From position
  // 99 it takes 99 steps back to index 0.
  for (int id = 1; id <= 101; ++id) history.Add(id);
  EXPECT_EQ(history.Count(), TTopicHistory::kCapacity);
  EXPECT_EQ(history.Entry(0), 2);
  EXPECT_EQ(history.Entry(99), 101);
  int steps = 0;
  while (history.CanPrior()) {
    history.Prior();
    ++steps;
  }
  EXPECT_EQ(steps, 99);
  EXPECT_EQ(history.Entry(history.Position()), 2);
}

TEST(TopicHistoryTest, ClearReturnsToTheStart) {
  TTopicHistory history;
  for (int id : {1, 2}) history.Add(id);
  history.Clear();
  EXPECT_EQ(history.Count(), 0u);
  EXPECT_EQ(history.Position(), 0u);
  EXPECT_FALSE(history.CanPrior());
}

}  // namespace
}  // namespace tarvalo
