// Record bitmaps: the bit layout, the limits of the last record number, and the scans that skip
// clear bytes.
#include "engine/index/record_bitmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarntest {
namespace {

using tarn::TRecordBitmap;

// Record r sits in byte (r - 1) / 8 at bit (r - 1) % 8, so numbering starts at 1 and record 0 does
// not exist.
TEST(RecordBitmapTest, RecordRIsBitRMinusOneLeastSignificantFirst) {
  TRecordBitmap b;
  b.Resize(20);
  ASSERT_EQ(b.Bytes().size(), 3u);  // 20 div 8 + 1
  b.Set(1);
  b.Set(9);
  b.Set(16);
  // Records 9 and 16 are bits 0 and 7 of byte 1, which give 0x01 | 0x80 = 0x81.
  EXPECT_EQ(b.Bytes(), (std::vector<uint8_t>{0x01, 0x81, 0x00}));
  b.Set(21);  // beyond the last record: ignored
  b.Set(0);
  EXPECT_EQ(b.CountSet(), 3);
  TRecordBitmap empty;
  empty.Resize(0);
  EXPECT_TRUE(empty.Empty());
}

TEST(RecordBitmapTest, InvertAndShrinkNeverSetRecordsBeyondTheLast) {
  TRecordBitmap b;
  b.Resize(10);
  b.Invert();
  EXPECT_EQ(b.CountSet(), 10);
  // Ten records fill byte 0 and two bits of byte 1. The other six bits must stay clear, or they
  // would count as records.
  EXPECT_EQ(b.Bytes(), (std::vector<uint8_t>{0xFF, 0x03}));
  b.Resize(5);
  // Growing again shows whether the shrink to 5 really cleared records 6 to 10 or merely hid them.
  b.Resize(16);
  EXPECT_EQ(b.CountSet(), 5);
  EXPECT_FALSE(b.Test(6));
  TRecordBitmap other;
  other.Resize(40);
  other.SetAll();
  b.Or(other);
  EXPECT_EQ(b.CountSet(), 16);
}

TEST(RecordBitmapTest, ScansFindTheNeighbouringSetRecords) {
  TRecordBitmap b;
  b.Resize(100);
  for (int32_t r : {3, 64, 65, 100}) b.Set(r);
  struct TCase {
    int32_t From, Next, Previous;
  };
  // Both scans include the starting record, and 0 means that none was found.
  const TCase cases[] = {{1, 3, 0},       {3, 3, 3},     {4, 64, 3}, {66, 100, 65},
                         {100, 100, 100}, {101, 0, 100}, {0, 3, 0}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.From);
    EXPECT_EQ(b.NextSet(k.From), k.Next);
    EXPECT_EQ(b.PreviousSet(k.From), k.Previous);
  }
  EXPECT_EQ(b.NthSet(1), 3);
  EXPECT_EQ(b.NthSet(3), 65);
  EXPECT_EQ(b.NthSet(4), 100);
  EXPECT_EQ(b.NthSet(5), 0);
  // Counts up to and including record 64, which takes in 3 and 64 but not 65.
  EXPECT_EQ(b.CountSet(64), 2);
}

TEST(RecordBitmapTest, AndTreatsMissingBytesAsClear) {
  TRecordBitmap a, b;
  a.Resize(30);
  a.SetAll();
  b.Resize(7);
  b.SetAll();
  a.And(b);
  // Seven records need a single byte, so records 9 to 30 of a have no counterpart in b.
  EXPECT_EQ(a.CountSet(), 7);
}

}  // namespace
}  // namespace tarntest
