/*
 * Tests a record cache against a small data file built on disk, so that buffer contents, pins,
 * misses and write-back can be checked separately. A stand-alone store hands the cache its file,
 * record size and next record number, and counts the reads the cache begins. The fixture builds
 * store and cache together, and its helpers fetch through the cache or read the file directly,
 * past the buffers. A fetch returns a pinned buffer, so a test must unpin it before that buffer
 * can be written back or recycled. Tests also set the store's public fields to imitate another
 * user or a nearly full table.
 */
#include "engine/data/record_cache.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/scrambler.h"
#include "engine/data/data_file_format.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;

// Returns 0 when the action raises nothing, so comparing with an error code also fails if no error
// came. Exceptions of other types pass through to the test framework.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// A data file of `records` records after a one-field header area: record n is active with
// RecordID n, a stored RecordLink of 0 (the cache puts the number back) and payload bytes n.
class TTestRecordStore : public TRecordStore {
 public:
  // The file ends exactly where record records + 1 would start, so a read of a later record comes
  // back short. Each record is filled first and then scrambled on its own with the table seed,
  // which lets a single record be deciphered alone.
  TTestRecordStore(const std::string& path, uint16_t recordSize, int32_t records, bool exclusive,
                   bool encrypted = false, uint16_t computedArea = 0)
      : nextRecordNumber(records + 1), recordSize_(recordSize), computedArea_(computedArea),
        encrypted_(encrypted) {
    std::vector<uint8_t> bytes(static_cast<size_t>(RecordFilePosition(records + 1)), 0);
    for (int32_t n = 1; n <= records; ++n) {
      uint8_t* r = &bytes[static_cast<size_t>(RecordFilePosition(n))];
      PutI32(r + kRecordIDOffset, n);
      std::fill(r + kRecordHeaderSize, r + recordSize, static_cast<uint8_t>(n));
      if (encrypted) Scramble(r, recordSize, TableDataSeed());
    }
    tarntest::WriteFileBytes(path, bytes);
    file_.SetFileName(path);
    file_.SetExclusive(exclusive);
    file_.OpenFile();
  }

  TFileHandler& RecordFile() override { return file_; }
  uint16_t RecordSize() const override { return recordSize_; }
  uint16_t ComputedAreaSize() const override { return computedArea_; }
  bool RecordsEncrypted() const override { return encrypted_; }
  int32_t RecordFilePosition(int32_t n) const override {
    return static_cast<int32_t>(RecordPosition(n, 1, recordSize_));
  }
  // Tests overwrite the field behind this to claim records the file does not hold, or to come near
  // the size limits without writing a huge file.
  int32_t NextRecordNumber() const override { return nextRecordNumber; }
  void AddRecordSlot() override { ++nextRecordNumber; }
  bool StrictChangeDetection() const override { return false; }
  // The change report is given once and then cleared, so the fetch after a retry can succeed.
  bool BeginRead() override {
    ++misses;
    bool changed = reportChange;
    reportChange = false;
    return changed;
  }

  int32_t nextRecordNumber;
  int misses = 0;  // every cache miss begins a read
  bool reportChange = false;

 private:
  uint16_t recordSize_, computedArea_;
  bool encrypted_;
  TFileHandler file_;
};

class RecordCacheTest : public ::testing::Test {
 protected:
  // The cache goes first because it holds a reference to the store. The old store must also be
  // gone before the new one is constructed, since that rewrites and reopens the same T.DAT, which
  // the old one may hold exclusively.
  void Make(uint16_t recordSize, int32_t records, bool exclusive = true, bool encrypted = false) {
    cache_.reset();
    store_.reset();
    store_ = std::make_unique<TTestRecordStore>(dir_.File("T.DAT"), recordSize, records, exclusive, encrypted);
    cache_ = std::make_unique<TRecordCache>(*store_);
    cache_->Setup();
  }

  // Each call adds a pin that the caller has to give back, even if the record was already cached.
  // Returns null for record number 0.
  TRecord* Fetch(int32_t n, bool readAhead = false, TReadDirection d = TReadDirection::kForward,
                 TIndexReadAhead* index = nullptr) {
    TRecordFetch f = cache_->GetRecordBuffer(n, readAhead, d, index);
    EXPECT_FALSE(f.Retry);
    return f.Record;
  }

  // Fetches without read-ahead and releases; true when the record was already cached.
  bool IsCached(int32_t n) {
    // Asking changes the cache: a miss reads the record into a buffer and may recycle another one.
    // Check BufferCount before calling this.
    int before = store_->misses;
    Fetch(n)->Unpin();
    return store_->misses == before;
  }

  // Reads the file itself, so changes still waiting in dirty buffers do not show. Records of an
  // encrypted table come back enciphered.
  std::vector<uint8_t> DiskRecord(int32_t n) {
    std::vector<uint8_t> all = tarntest::ReadFileBytes(dir_.File("T.DAT"));
    auto at = all.begin() + store_->RecordFilePosition(n);
    return std::vector<uint8_t>(at, at + store_->RecordSize());
  }

  // Members are destroyed in reverse order: the cache before the store it refers to, the store
  // before the directory holding its file, and the engine scope last.
  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::unique_ptr<TTestRecordStore> store_;
  std::unique_ptr<TRecordCache> cache_;
};

TEST_F(RecordCacheTest, SizesFollowTheRecordSize) {
  struct Case { uint16_t recordSize, computed; uint32_t capacity; int32_t readAhead; };
  // The expected capacities equal 131072 divided by record size plus computed area, rounded down:
  // 131072 / 216 gives 606, and 131072 / (100 + 60000) gives 2. Read-ahead is a quarter of the
  // capacity, 606 / 4 = 151, but at least 1, as the two cases with 2 buffers show.
  for (const Case& c : {Case{216, 0, 606, 151}, Case{111, 0, 1180, 295}, Case{9, 0, 14563, 3640},
                        Case{65535, 0, 2, 1}, Case{100, 60000, 2, 1}}) {
    SCOPED_TRACE(c.recordSize);
    store_.reset();
    store_ = std::make_unique<TTestRecordStore>(dir_.File("S.DAT"), c.recordSize, 0, true, false, c.computed);
    TRecordCache cache(*store_);
    cache.Setup();
    EXPECT_EQ(cache.Capacity(), c.capacity);
    EXPECT_EQ(cache.MaxReadAhead(), c.readAhead);
  }
}

TEST_F(RecordCacheTest, ForwardReadAheadFillsOneReadOfBuffers) {
  Make(216, 1000);
  TRecord* r = Fetch(1, true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->RecordNumber, 1);
  EXPECT_EQ(r->Pins, 1);
  EXPECT_EQ(GetI32(r->Image.data() + kRecordLinkOffset), 1);  // the stored 0 is not trusted
  EXPECT_EQ(r->Image[kRecordHeaderSize], 1);
  EXPECT_EQ(store_->misses, 1);
  EXPECT_EQ(cache_->BufferCount(), 151u);
  EXPECT_EQ(cache_->FrontRecordNumber(), 1);
  EXPECT_TRUE(IsCached(151));
  EXPECT_FALSE(IsCached(152));
  EXPECT_EQ(Fetch(151)->Image[kRecordHeaderSize], 151);

  // Near the end of the file the read stops at the last record.
  Make(216, 1000);
  // Records 990 to 1000 are 11 buffers, although 151 would be allowed.
  Fetch(990, true);
  EXPECT_EQ(cache_->BufferCount(), 11u);
}

TEST_F(RecordCacheTest, BackwardReadAheadEndsAtTheRecord) {
  Make(216, 1000);
  Fetch(500, true, TReadDirection::kBackward);
  EXPECT_EQ(cache_->FrontRecordNumber(), 500);
  EXPECT_EQ(cache_->BufferCount(), 151u);
  // 151 records ending at 500 begin at 500 - 151 + 1 = 350.
  EXPECT_TRUE(IsCached(350));
  EXPECT_FALSE(IsCached(349));
  EXPECT_FALSE(IsCached(501));

  Make(216, 1000);
  TRecord* r = Fetch(3, true, TReadDirection::kBackward);  // never below record 1
  EXPECT_EQ(r->Image[kRecordHeaderSize], 3);
  EXPECT_EQ(cache_->BufferCount(), 3u);
  // Called directly, ReadRecords refuses a range outside the table instead of shortening it: five
  // records ending at 2 would start at -2, and five from 998 would end at 1002.
  EXPECT_EQ(CodeOf([&] { cache_->ReadRecords(2, 5, TReadDirection::kBackward); }), errRecordNotFound);
  EXPECT_EQ(CodeOf([&] { cache_->ReadRecords(998, 5, TReadDirection::kForward); }), errRecordNotFound);
}

TEST_F(RecordCacheTest, ReadAheadInIndexOrderAsksTheCursor) {
  struct TRun : TIndexReadAhead {
    int32_t CountContiguousRecords(TReadDirection, int32_t limit) override {
      askedLimit = limit;
      return 5;
    }
    int32_t askedLimit = 0;
  } run;
  Make(216, 1000);
  Fetch(100, true, TReadDirection::kForward, &run);
  // The cursor is offered the full read-ahead of 151 and answers 5, so only records 100 to 104 are
  // read.
  EXPECT_EQ(run.askedLimit, 151);
  EXPECT_EQ(cache_->BufferCount(), 5u);
  EXPECT_TRUE(IsCached(104));
  EXPECT_FALSE(IsCached(105));
}

// A record changed in an exclusive table keeps its image when a read-ahead covers it, and its
// write-back puts it in the file.
TEST_F(RecordCacheTest, DirtyBufferSurvivesReadAhead) {
  Make(216, 1000, true, true);
  TRecord* r = Fetch(10);
  r->Image[kRecordHeaderSize] = 0xEE;
  r->Dirty = true;
  r->Unpin();
  // This read covers records 1 to 151, and so the file's old copy of record 10.
  TRecord* first = Fetch(1, true);
  first->Unpin();
  TRecord* again = Fetch(10);
  EXPECT_EQ(again, r);
  EXPECT_EQ(again->Image[kRecordHeaderSize], 0xEE);
  again->Unpin();
  EXPECT_TRUE(cache_->WriteDirtyBuffers());
  // The result tells whether anything was written; the first call left no dirty buffer behind.
  EXPECT_FALSE(cache_->WriteDirtyBuffers());
  std::vector<uint8_t> disk = DiskRecord(10);
  // Applying the same scramble a second time restores the plain bytes.
  Scramble(disk.data(), 216, TableDataSeed());  // enciphered record by record
  EXPECT_EQ(disk[kRecordHeaderSize], 0xEE);
  EXPECT_EQ(disk[kRecordHeaderSize + 1], 10);
}

TEST_F(RecordCacheTest, WritesRunsOfNeighbours) {
  Make(50, 20);
  for (int32_t n : {3, 4, 5, 9, 20}) {
    TRecord* r = Fetch(n);
    r->Image[20] = static_cast<uint8_t>(100 + n);
    r->Dirty = true;
    r->Unpin();
  }
  TRecord* pinned = Fetch(4);  // pinned: not written yet
  // Records 3 and 5 are written around the pinned 4, which stays dirty for a later call.
  EXPECT_TRUE(cache_->WriteDirtyBuffers());
  EXPECT_EQ(DiskRecord(3)[20], 103);
  EXPECT_EQ(DiskRecord(4)[20], 4);
  cache_->ClearAllPins();
  EXPECT_EQ(pinned->Pins, 0);
  EXPECT_TRUE(cache_->WriteDirtyBuffers());
  for (int32_t n : {3, 4, 5, 9, 20}) EXPECT_EQ(DiskRecord(n)[20], 100 + n);
  // Record 6 was never fetched; it shows that the run 3 to 5 stopped where it should.
  EXPECT_EQ(DiskRecord(6)[20], 6);
}

// An exclusive table's changes wait in dirty buffers among clean ones: new records take the
// clean buffers only, and the dirty ones are written, all at once, only when none is left.
TEST_F(RecordCacheTest, DirtyBuffersWaitWhileCleanOnesAreRecycled) {
  Make(216, 2000);
  // Fills all 606 buffers: the 303 odd records become dirty, the 303 even ones stay clean. An odd
  // record's original byte is odd, so it can't be mistaken for 0xD0.
  for (int32_t n = 1; n <= 606; ++n) {
    TRecord* r = Fetch(n);
    if (n % 2 == 1) {
      r->Image[kRecordHeaderSize] = 0xD0;
      r->Dirty = true;
    }
    r->Unpin();
  }
  for (int32_t n = 1001; n <= 1303; ++n) {  // these take the 303 clean buffers
    TRecord* r = Fetch(n);
    r->Image[kRecordHeaderSize] = 0xD1;
    r->Dirty = true;
    r->Unpin();
  }
  for (int32_t n = 1; n <= 606; n += 2) {
    EXPECT_EQ(DiskRecord(n)[kRecordHeaderSize], static_cast<uint8_t>(n)) << n;
    TRecord* r = cache_->CachedRecord(n);
    ASSERT_NE(r, nullptr) << n;
    EXPECT_TRUE(r->Dirty);
    EXPECT_EQ(r->Image[kRecordHeaderSize], 0xD0);
  }
  EXPECT_EQ(cache_->CachedRecord(2), nullptr);
  Fetch(1500)->Unpin();  // no clean buffer is left: the dirty ones are written first
  for (int32_t n = 1; n <= 606; n += 2) EXPECT_EQ(DiskRecord(n)[kRecordHeaderSize], 0xD0) << n;
  for (int32_t n = 1001; n <= 1303; ++n) EXPECT_EQ(DiskRecord(n)[kRecordHeaderSize], 0xD1) << n;
  EXPECT_EQ(DiskRecord(2)[kRecordHeaderSize], 2);
  EXPECT_EQ(cache_->BufferCount(), 606u);
}

TEST_F(RecordCacheTest, AllBuffersPinned) {
  Make(216, 700);
  // The pins are kept on purpose: with no buffer to recycle, the next fetch must fail rather than
  // grow the cache past its capacity.
  for (int32_t n = 1; n <= 606; ++n) ASSERT_NE(Fetch(n), nullptr);
  EXPECT_EQ(cache_->BufferCount(), 606u);
  EXPECT_EQ(CodeOf([&] { Fetch(607); }), errRecordBuffersCorrupt);
  cache_->ClearAllPins();
  EXPECT_EQ(Fetch(607)->RecordNumber, 607);
  EXPECT_EQ(cache_->BufferCount(), 606u);
  EXPECT_FALSE(IsCached(1));  // the least recently used buffer was recycled
}

TEST_F(RecordCacheTest, PinLimit) {
  Make(216, 10);
  TRecord* r = Fetch(1);
  // The fetch above took the first pin, so the loop starts at 1 and ends exactly at the limit.
  for (int i = 1; i < TRecord::kMaxPins; ++i) Fetch(1);
  EXPECT_EQ(r->Pins, TRecord::kMaxPins);
  EXPECT_EQ(CodeOf([&] { Fetch(1); }), errRecordBuffersCorrupt);
}

TEST_F(RecordCacheTest, RetryAfterAChangeByAnotherUser) {
  Make(216, 10);
  store_->reportChange = true;
  TRecordFetch f = cache_->GetRecordBuffer(5, true, TReadDirection::kForward, nullptr);
  EXPECT_TRUE(f.Retry);
  EXPECT_EQ(f.Record, nullptr);
  // A reported change ends the fetch before any record is read in, so the caller has to ask again.
  EXPECT_EQ(cache_->BufferCount(), 0u);
  EXPECT_EQ(Fetch(5)->RecordNumber, 5);
  EXPECT_EQ(Fetch(0), nullptr);
}

TEST_F(RecordCacheTest, NewRecordAtTheEnd) {
  Make(216, 10);
  // Asking for exactly the next record number creates the record in a buffer: the store's count
  // goes up and no read begins. Number 13 is then refused because the next one is 12.
  TRecord* r = Fetch(11);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->RecordNumber, 11);
  EXPECT_EQ(r->Pins, 1);
  EXPECT_EQ(store_->nextRecordNumber, 12);
  EXPECT_EQ(store_->misses, 0);
  EXPECT_EQ(GetI32(r->Image.data() + kRecordLinkOffset), 11);
  EXPECT_EQ(CodeOf([&] { Fetch(13); }), errRecordNotFound);

  store_->nextRecordNumber = 100000000;  // the last number a table may hand out is taken
  EXPECT_EQ(CodeOf([&] { Fetch(100000000); }), errFileFull);
  store_->nextRecordNumber = 9259260;  // 9259260 x 216 passes 2,000,000,000 bytes
  EXPECT_EQ(CodeOf([&] { Fetch(9259260); }), errFileFull);
  // One number lower, 9259259 x 216 = 1,999,999,944 stays under the limit.
  store_->nextRecordNumber = 9259259;
  EXPECT_EQ(Fetch(9259259)->RecordNumber, 9259259);
}

// A shared table must read every record it asks for; an exclusive one accepts the end of the
// file, since its last records may live only in buffers.
TEST_F(RecordCacheTest, ShortReads) {
  Make(216, 10, false);
  store_->nextRecordNumber = 12;  // another user's record 11 is not in the file yet
  EXPECT_EQ(CodeOf([&] { Fetch(11); }), errReadFailed);
  // The read-ahead wants records 8 to 11 but the file ends after 10. Record 8 alone can still be
  // fetched afterwards.
  EXPECT_EQ(CodeOf([&] { Fetch(8, true); }), errReadFailed);  // so does a read-ahead over it
  EXPECT_EQ(Fetch(8)->RecordNumber, 8);
}

TEST_F(RecordCacheTest, ShortReadOfExclusiveTable) {
  Make(216, 10, true);
  store_->nextRecordNumber = 12;
  EXPECT_EQ(Fetch(8, true)->RecordNumber, 8);
  // Records 8, 9 and 10 get buffers; the missing 11 gets none.
  EXPECT_EQ(cache_->BufferCount(), 3u);
}

TEST_F(RecordCacheTest, DeletedRecordKeepsItsLink) {
  Make(216, 3);
  std::vector<uint8_t> bytes = tarntest::ReadFileBytes(dir_.File("T.DAT"));
  uint8_t* r2 = &bytes[static_cast<size_t>(store_->RecordFilePosition(2))];
  r2[kRecordStatusOffset] = 1;
  PutI32(r2 + kRecordLinkOffset, 77);
  cache_.reset();
  store_.reset();
  store_ = std::make_unique<TTestRecordStore>(dir_.File("U.DAT"), 216, 0, true);
  // The store's constructor writes its own empty file, so the prepared bytes go in after it and
  // before the first fetch. The next record number is then set to match the three records.
  tarntest::WriteFileBytes(dir_.File("U.DAT"), bytes);
  store_->nextRecordNumber = 4;
  cache_ = std::make_unique<TRecordCache>(*store_);
  cache_->Setup();
  EXPECT_EQ(GetI32(Fetch(2)->Image.data() + kRecordLinkOffset), 77);
  // Record 3 is active with a stored link of 0, so its own number is filled in, unlike the deleted
  // record 2.
  EXPECT_EQ(GetI32(Fetch(3)->Image.data() + kRecordLinkOffset), 3);
}

TEST_F(RecordCacheTest, CurrentRecordAndDropping) {
  Make(216, 10);
  TRecord* a = Fetch(1);
  // The current record takes over the pin of the fetch instead of adding one, and gives it up when
  // another record becomes current.
  cache_->SetCurrentRecord(a);
  TRecord* b = Fetch(2);
  cache_->SetCurrentRecord(b);
  EXPECT_EQ(a->Pins, 0);
  EXPECT_EQ(b->Pins, 1);
  cache_->SetCurrentRecord(Fetch(2));  // the same record again keeps one pin
  EXPECT_EQ(b->Pins, 1);
  cache_->ClearAllPins();
  // Clearing all pins also takes the current record's pin but leaves it current, so it has to be
  // pinned again.
  cache_->PinCurrentRecord();
  EXPECT_EQ(b->Pins, 1);
  cache_->DropAllBuffers();
  EXPECT_EQ(cache_->CurrentRecord(), nullptr);
  // Dropping empties the buffers but keeps the objects, so b can still be read here. After
  // FreeAllBuffers it must not be used.
  EXPECT_EQ(b->RecordNumber, 0);
  EXPECT_FALSE(IsCached(2));
  cache_->FreeAllBuffers();
  EXPECT_EQ(cache_->BufferCount(), 0u);
}

}  // namespace
