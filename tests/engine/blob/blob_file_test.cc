#include "engine/blob/blob_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <random>
#include <set>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/base/scrambler.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/engine/blob/blob_test_table.h"
#include "tests/support/test_support.h"
#include "tools/tarn/verify_blob.h"

namespace {

using namespace tarn;
using tarntest::Rd32;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 gen(seed);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// One BLOB file of a test table in a temporary directory.
class BlobFileTest : public ::testing::Test {
 protected:
  void Make(uint32_t blockSize, bool encrypted = false) {
    table_.emplace(dir_.File("T.DAT"), blockSize, encrypted);
    Reset();
    blob_->SetExclusive(true);
    blob_->CreateFile();
    blob_->WriteHeader(false);
  }

  // A fresh handler on the same file (the old one closed first).
  void Reopen(bool exclusive = true) {
    if (blob_) blob_->CloseFile();
    Reset();
    blob_->SetExclusive(exclusive);
    blob_->OpenFile();
  }

  void Reset() {
    blob_.reset();
    blob_ = std::make_unique<TBlobFile>(*table_, *table_);
    table_->blobFile = blob_.get();
    blob_->SetFileName(Path());
  }

  std::string Path() const { return dir_.File("T.BLB"); }

  // Saves `value` as the BLOB of `record`, over the chain at `first` (0: a new chain).
  uint32_t Store(const std::vector<uint8_t>& value, uint32_t record, uint32_t first = 0) {
    TBlobHandle h = 0;
    EXPECT_EQ(blob_->OpenBlob(first, 1, record, kBlobOpenWrite, h), 0);
    EXPECT_EQ(blob_->TruncateBlob(h, 0), 0);
    EXPECT_EQ(blob_->WriteBlob(h, 0, static_cast<int32_t>(value.size()), value.data()), 0);
    blob_->SetBlobOwner(record);
    blob_->SaveBlobs();
    uint32_t result = 0;
    EXPECT_EQ(blob_->CloseBlob(h, result), 0);
    return result;
  }

  std::vector<uint8_t> Load(uint32_t first, uint32_t record, uint8_t mode = kBlobOpenRead) {
    TBlobHandle h = 0;
    EXPECT_EQ(blob_->OpenBlob(first, 1, record, mode, h), 0);
    int32_t length = -1;
    EXPECT_EQ(blob_->GetBlobLength(h, length), 0);
    std::vector<uint8_t> value(static_cast<size_t>(length));
    int32_t read = 0;
    EXPECT_EQ(blob_->ReadBlob(h, 0, length, value.data(), read), 0);
    EXPECT_EQ(read, length);
    uint32_t ignored;
    blob_->CloseBlob(h, ignored);
    return value;
  }

  void Flush() {
    blob_->UnpinAllBlocks();
    blob_->WriteDirtyBlocks();
    blob_->WriteHeader(true);
  }

  std::vector<uint8_t> Disk() const { return tarntest::ReadFileBytes(Path()); }

  TEngineScope engine_;
  tarntest::TempDir dir_;
  std::optional<tarntest::TBlobTestTable> table_;
  std::unique_ptr<TBlobFile> blob_;
};

TEST_F(BlobFileTest, NewFileHeaderAndChangeCount) {
  Make(512);
  std::vector<uint8_t> disk = Disk();
  ASSERT_EQ(disk.size(), 512u);
  EXPECT_EQ(Rd32(disk, 0), 1u);  // ChangeCount after the first write
  EXPECT_EQ(disk[8], 3);
  EXPECT_EQ(Rd32(disk, 9), 0u);
  EXPECT_EQ(Rd32(disk, 13), 512u);
  EXPECT_EQ(disk[17], 1);  // written because it changed
  blob_->WriteHeader(false);
  EXPECT_EQ(Rd32(Disk(), 0), 1u);  // unchanged header: nothing written
  blob_->WriteHeader(true);
  disk = Disk();
  EXPECT_EQ(Rd32(disk, 0), 2u);
  EXPECT_EQ(disk[17], 0);  // forced
  EXPECT_EQ(blob_->CacheCapacity(), 511u);
}

// Values of many sizes in each block size survive a flush and a reopen, and the file they
// leave is one that the independent reader and the checker accept.
TEST_F(BlobFileTest, RoundTripAcrossBlockSizes) {
  for (uint32_t bs : {64u, 512u, 4096u}) {
    SCOPED_TRACE(bs);
    Make(bs);
    std::vector<size_t> sizes = {0, 1, bs - 18, bs - 17, 1000, 100000, 3 * 1024 * 1024 + 7};
    std::vector<uint32_t> firsts;
    std::vector<TBlobReference> refs;
    for (size_t i = 0; i < sizes.size(); ++i) {
      firsts.push_back(Store(Pattern(sizes[i], static_cast<uint32_t>(i)), static_cast<uint32_t>(i + 1)));
      EXPECT_EQ(firsts.back() == 0, sizes[i] == 0);
      if (firsts.back() != 0) refs.push_back({static_cast<uint32_t>(i + 1), 1, firsts.back()});
      EXPECT_LE(blob_->CachedBlockCount(), blob_->CacheCapacity());
    }
    Flush();
    Reopen();
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(Load(firsts[i], static_cast<uint32_t>(i + 1)), Pattern(sizes[i], static_cast<uint32_t>(i)));
      if (firsts[i] != 0) {
        EXPECT_EQ(tarntest::ReadRawChain(Disk(), firsts[i], bs), Pattern(sizes[i], static_cast<uint32_t>(i)));
      }
    }
    TBlobCheckResult check = VerifyBlobFile(Path(), bs, false, refs);
    EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
    EXPECT_EQ(check.FreeBlocks, 0u);
    blob_->CloseFile();
  }
}

TEST_F(BlobFileTest, ThousandBytesTakeThreeBlocks) {
  Make(512);
  uint32_t first = Store(Pattern(1000, 1), 7);
  Flush();
  std::vector<uint8_t> disk = Disk();
  ASSERT_EQ(disk.size(), 512u + 3 * 512u);
  ASSERT_EQ(first, 512u);
  struct Expect { uint32_t at, prev, next; uint16_t used; uint32_t total; };
  for (const Expect& e : {Expect{512, 0, 1024, 494, 1000}, Expect{1024, 512, 1536, 494, 0},
                          Expect{1536, 1024, 0, 12, 0}}) {
    tarntest::TRawBlock b = tarntest::ReadRawBlock(disk, e.at, 512);
    EXPECT_EQ(b.prev, e.prev);
    EXPECT_EQ(b.next, e.next);
    EXPECT_EQ(b.used, e.used);
    EXPECT_EQ(b.owner, 7u);
    EXPECT_EQ(b.total, e.total);
  }
  EXPECT_EQ(Rd32(disk, 13), 2048u);
}

// Shrinking frees the tail onto the free list; new blocks come from it, last freed first, and
// growing reuses the rest before the file grows.
TEST_F(BlobFileTest, ShrinkFreesAndGrowthReuses) {
  Make(512);
  uint32_t first = Store(Pattern(1000, 1), 1);
  EXPECT_EQ(Store(Pattern(10, 2), 1, first), first);
  Flush();
  std::vector<uint8_t> disk = Disk();
  EXPECT_EQ(Rd32(disk, 9), 1536u);             // last freed heads the list
  EXPECT_EQ(Rd32(disk, 1536 + 4), 1024u);      // then the second block
  EXPECT_EQ(Rd32(disk, 1024 + 4), 0u);
  EXPECT_EQ(Rd32(disk, 512 + 4), 0u);          // the chain ends in its first block
  EXPECT_EQ(Rd32(disk, 512 + 14), 10u);
  EXPECT_EQ(tarntest::ReadRawBlock(disk, 1536, 512).used, 12);  // freed blocks keep their data

  EXPECT_EQ(Store(Pattern(5, 3), 2), 1536u);   // a one-block BLOB takes the last freed block
  EXPECT_EQ(Store(Pattern(600, 4), 1, first), first);  // growth takes the second block back
  Flush();
  disk = Disk();
  EXPECT_EQ(disk.size(), 2048u);               // the file did not grow
  EXPECT_EQ(Rd32(disk, 9), 0u);
  EXPECT_EQ(Rd32(disk, 512 + 4), 1024u);
  EXPECT_EQ(Rd32(disk, 1024 + 0), 512u);
  EXPECT_EQ(Store(Pattern(600, 5), 3), 2048u);  // the list is empty: the file grows
  Flush();
  Reopen();
  EXPECT_EQ(Load(first, 1), Pattern(600, 4));
  EXPECT_EQ(Load(1536, 2), Pattern(5, 3));
  EXPECT_TRUE(VerifyBlobFile(Path(), 512, false, {{1, 1, first}, {2, 1, 1536}, {3, 1, 2048}}).Problems.empty());
}

TEST_F(BlobFileTest, EmptyValueFreesTheWholeChain) {
  Make(512);
  uint32_t first = Store(Pattern(1000, 1), 1);
  EXPECT_EQ(Store({}, 1, first), 0u);
  Flush();
  TBlobCheckResult check = VerifyBlobFile(Path(), 512, false, {});
  EXPECT_TRUE(check.Problems.empty());
  EXPECT_EQ(check.FreeBlocks, 3u);
}

TEST_F(BlobFileTest, OpenBlobCalls) {
  Make(512);
  uint32_t first = Store(Pattern(100, 1), 1);
  TBlobHandle h = 0;
  ASSERT_EQ(blob_->OpenBlob(0, 1, 1, kBlobOpenRead, h), 0);  // no BLOB: nothing is read
  int32_t length = -1;
  EXPECT_EQ(blob_->GetBlobLength(h, length), 0);
  EXPECT_EQ(length, 0);
  uint32_t closedFirst = 99;
  EXPECT_EQ(blob_->CloseBlob(h, closedFirst), 0);
  EXPECT_EQ(closedFirst, 0u);
  EXPECT_EQ(blob_->CloseBlob(h, closedFirst), errInvalidBlobHandle);
  EXPECT_EQ(blob_->GetBlobLength(h, length), errInvalidBlobHandle);

  ASSERT_EQ(blob_->OpenBlob(first, 1, 1, kBlobOpenRead, h), 0);
  uint8_t out[10] = {};
  int32_t read = 0;
  EXPECT_EQ(blob_->ReadBlob(h, 99, 10, out, read), errEndOfBlob);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(out[0], Pattern(100, 1)[99]);
  EXPECT_EQ(blob_->ReadBlob(h, 100, 10, out, read), errEndOfBlob);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(blob_->ReadBlob(h, -1, 1, out, read), errInvalidBlobOffset);

  // Writing past the end zero-fills the gap; truncating to the same length changes nothing.
  const uint8_t tail[2] = {0xAA, 0xBB};
  EXPECT_EQ(blob_->WriteBlob(h, 110, 2, tail), 0);
  EXPECT_EQ(blob_->GetBlobLength(h, length), 0);
  EXPECT_EQ(length, 112);
  EXPECT_EQ(blob_->ReadBlob(h, 100, 10, out, read), 0);
  EXPECT_EQ(std::accumulate(out, out + 10, 0), 0);
  EXPECT_EQ(blob_->TruncateBlob(h, 112), 0);
  EXPECT_EQ(blob_->TruncateBlob(h, 50), 0);
  EXPECT_EQ(blob_->GetBlobLength(h, length), 0);
  EXPECT_EQ(length, 50);
  EXPECT_TRUE(blob_->FindBlob(h)->Modified);
  blob_->CloseAllBlobs();
  EXPECT_EQ(blob_->OpenBlobCount(), 0);
}

TEST_F(BlobFileTest, AtMostSixtyFourOpenBlobs) {
  Make(512);
  std::vector<TBlobHandle> handles;
  for (int i = 0; i < 64; ++i) {
    TBlobHandle h = 0;
    ASSERT_EQ(blob_->OpenBlob(0, 1, 1, kBlobOpenWrite, h), 0);
    EXPECT_GT(h, 0);
    handles.push_back(h);
  }
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
  TBlobHandle h = 0;
  EXPECT_EQ(blob_->OpenBlob(0, 1, 1, kBlobOpenWrite, h), errTooManyBlobs);
  EXPECT_EQ(blob_->OpenBlobCount(), 64);
}

TEST_F(BlobFileTest, StoreBlobRefsWritesTheReference) {
  Make(512);
  TBlobHandle h = 0;
  ASSERT_EQ(blob_->OpenBlob(0, 1, 0, kBlobOpenWrite, h), 0);
  std::vector<uint8_t> record(14, 0);
  PutU8(&record[9], 1);
  PutI32(&record[10], -h);
  const uint8_t text[3] = {'a', 'b', 'c'};
  ASSERT_EQ(blob_->WriteBlob(h, 0, 3, text), 0);
  blob_->SetBlobOwner(5);
  blob_->SaveBlobs();
  std::vector<uint8_t> other(14, 0);
  blob_->StoreBlobRefs(false, other);  // the field does not hold the handle: left alone
  EXPECT_EQ(GetI32(&other[10]), 0);
  blob_->StoreBlobRefs(false, record);
  EXPECT_EQ(record[9], 1);
  EXPECT_EQ(GetI32(&record[10]), 512);
  EXPECT_EQ(blob_->FindBlob(h)->RecordNo, 5u);

  ASSERT_EQ(blob_->TruncateBlob(h, 0), 0);
  blob_->SaveBlobs();
  blob_->StoreBlobRefs(true, record);
  EXPECT_EQ(record[9], 0);
  EXPECT_EQ(GetI32(&record[10]), 0);
}

TEST_F(BlobFileTest, OverwriteInsideAValueReachesTheFile) {
  Make(512);
  std::vector<uint8_t> value = Pattern(100, 1);
  uint32_t first = Store(value, 3);
  Flush();
  TBlobHandle h = 0;
  ASSERT_EQ(blob_->OpenBlob(first, 1, 3, kBlobOpenWrite, h), 0);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(blob_->WriteBlob(h, 40, 10, ten), 0);
  blob_->SaveBlobs();
  Flush();
  std::copy(ten, ten + 10, value.begin() + 40);
  EXPECT_EQ(tarntest::ReadRawChain(Disk(), first, 512), value);
}

TEST_F(BlobFileTest, BlobsOfTwoRecordsAreNotSavedTogether) {
  Make(512);
  TBlobHandle a = 0, b = 0;
  ASSERT_EQ(blob_->OpenBlob(0, 1, 1, kBlobOpenWrite, a), 0);
  ASSERT_EQ(blob_->OpenBlob(0, 1, 2, kBlobOpenWrite, b), 0);
  const uint8_t x = 1;
  blob_->WriteBlob(a, 0, 1, &x);
  blob_->WriteBlob(b, 0, 1, &x);
  EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
  EXPECT_EQ(blob_->Header().EndOfFile, 512u);
}

// The head of the free list is taken only when no value uses it: not a record that still
// refers to it as its first block, not a chain whose block before it still leads to it.
TEST_F(BlobFileTest, FreeListHeadInUseIsNotTaken) {
  Make(64);
  uint32_t kept = Store(Pattern(100, 1), 1);  // three blocks
  uint32_t freed = Store(Pattern(10, 2), 2);
  Store({}, 2, freed);
  ASSERT_EQ(blob_->Header().FirstFreeBlock, freed);
  table_->heldBlobs = {{2, freed}};
  TBlobHandle h = 0;
  ASSERT_EQ(blob_->OpenBlob(0, 1, 3, kBlobOpenWrite, h), 0);
  const uint8_t x = 7;
  blob_->WriteBlob(h, 0, 1, &x);
  EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
  EXPECT_EQ(blob_->Header().FirstFreeBlock, freed);
  table_->heldBlobs.clear();
  blob_->SaveBlobs();  // the record that held it let go: the block is free again
  uint32_t first = 0;
  blob_->CloseBlob(h, first);
  EXPECT_EQ(first, freed);

  // The free list damaged to lead into the kept chain: its second block.
  Flush();
  std::vector<uint8_t> bytes = Disk();
  uint32_t second = Rd32(bytes, kept + 4);
  tarntest::Le32(bytes, 9, second);
  tarntest::WriteFileBytes(Path(), bytes);
  Reopen();
  ASSERT_EQ(blob_->OpenBlob(0, 1, 4, kBlobOpenWrite, h), 0);
  blob_->WriteBlob(h, 0, 1, &x);
  EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
  EXPECT_EQ(Load(kept, 1), Pattern(100, 1));
}

TEST_F(BlobFileTest, FirstBlockOfAnotherRecord) {
  Make(512);
  uint32_t first = Store(Pattern(100, 1), 1);
  TBlobHandle h = 0;
  // A live record never refers to another's chain: reading it is refused as damage.
  EXPECT_EQ(CodeOf([&] { blob_->OpenBlob(first, 1, 2, kBlobOpenRead, h); }), errBlobBuffersCorrupt);
  EXPECT_EQ(CodeOf([&] { blob_->OpenBlob(first, 1, 2, kBlobOpenWrite, h); }), errBlobBuffersCorrupt);
  EXPECT_EQ(blob_->OpenBlobCount(), 0);

  // A reference read before another user's change may be out of date: found only after the
  // change, it reads as empty; emptying and saving it frees nothing of the owner's chain.
  Flush();
  blob_->InvalidateBlocks();
  table_->reportChangeOnce = true;
  ASSERT_EQ(blob_->OpenBlob(first, 1, 2, kBlobOpenRead, h), 0);
  int32_t length = -1;
  EXPECT_EQ(blob_->GetBlobLength(h, length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(blob_->TruncateBlob(h, 1), 0);
  ASSERT_EQ(blob_->TruncateBlob(h, 0), 0);
  blob_->SaveBlobs();
  uint32_t cleared = 99;
  blob_->CloseBlob(h, cleared);
  EXPECT_EQ(cleared, 0u);
  EXPECT_EQ(blob_->Header().FirstFreeBlock, 0u);
  EXPECT_EQ(Load(first, 1), Pattern(100, 1));
}

// Damaged chains in files written by the independent writer: loading and saving raise the
// engine error and the file stays byte for byte as it was.
TEST_F(BlobFileTest, DamagedChains) {
  struct Case {
    const char* name;
    std::function<void(tarntest::TBlobFormatWriter&, uint32_t first)> damage;
    uint16_t loadCode;  // when loading the whole value
    bool linkDamage;    // saving over the chain and freeing it must fail too
  };
  const uint32_t bs = 64;
  const std::vector<Case> cases = {
      {"next below the header", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 4, 100); },
       errBlobBuffersCorrupt, true},
      {"next off a block boundary", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 4, f + 64 + 3); },
       errBlobBuffersCorrupt, true},
      {"next at the end of the file", [](auto& w, uint32_t) { tarntest::Le32(w.Bytes(), 512 + 2 * 64 + 4, Rd32(w.Bytes(), 13)); },
       errBlobBuffersCorrupt, true},
      {"loop back to the first block", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 2 * 64 + 4, f); },
       errBlobBuffersCorrupt, true},
      {"block pointing at itself", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 64 + 4, f + 64); },
       errBlobBuffersCorrupt, true},
      {"block of another record", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 64 + 10, 9); },
       errBlobBuffersCorrupt, true},
      {"chain shorter than its length", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 14, 200); },
       errEndOfBlob, false},
      {"length beyond the file", [](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), f + 14, 0x7FFFFFF0); },
       errInvalidBlobLength, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarntest::TBlobFormatWriter writer(bs);
    uint32_t first = writer.AddChain(Pattern(150, 1), 1);  // three blocks of 46 bytes and one of 12
    writer.AddChain(Pattern(10, 2), 9);
    c.damage(writer, first);
    table_.emplace(dir_.File("T.DAT"), bs);
    tarntest::WriteFileBytes(Path(), writer.Image(false, 0, 0));
    Reopen();
    std::vector<uint8_t> before = Disk();

    TBlobHandle h = 0;
    EXPECT_EQ(CodeOf([&] { blob_->OpenBlob(first, 1, 1, kBlobOpenRead, h); }), c.loadCode);
    EXPECT_EQ(blob_->OpenBlobCount(), 0);
    if (!c.linkDamage) continue;

    // A value shorter than the first block loads from it alone; saving a longer one must walk
    // the damaged chain, and so must freeing it.
    tarntest::Le32(writer.Bytes(), first + 14, 10);
    tarntest::WriteFileBytes(Path(), writer.Image(false, 0, 0));
    Reopen();
    before = Disk();
    ASSERT_EQ(blob_->OpenBlob(first, 1, 1, kBlobOpenWrite, h), 0);
    std::vector<uint8_t> longer = Pattern(300, 3);
    blob_->WriteBlob(h, 0, 300, longer.data());
    EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
    blob_->TruncateBlob(h, 0);
    EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
    EXPECT_FALSE(blob_->HeaderIsChanged());
    blob_->UnpinAllBlocks();
    EXPECT_FALSE(blob_->WriteDirtyBlocks());
    blob_->WriteHeader(false);
    blob_->CloseFile();
    EXPECT_EQ(Disk(), before);
  }
}

TEST_F(BlobFileTest, DamagedHeaders) {
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    bool byte;
    uint16_t code;
  };
  for (const Case& c : {Case{"version 4", 8, 4, true, errWrongVersion},
                        Case{"end off a block boundary", 13, 512 + 64 + 1, false, errHeaderCorrupt},
                        Case{"end inside the header", 13, 100, false, errHeaderCorrupt},
                        Case{"free head off a boundary", 9, 530, false, errHeaderCorrupt},
                        Case{"free head past the end", 9, 512 + 64 * 5, false, errHeaderCorrupt}}) {
    SCOPED_TRACE(c.name);
    tarntest::TBlobFormatWriter writer(64);
    writer.AddChain(Pattern(100, 1), 1);
    if (c.byte) writer.Bytes()[c.at] = static_cast<uint8_t>(c.value);
    else tarntest::Le32(writer.Bytes(), c.at, c.value);
    tarntest::WriteFileBytes(dir_.File("T.BLB"), writer.Image(false, 0, 0));
    table_.emplace(dir_.File("T.DAT"), 64);
    Reset();
    blob_->SetExclusive(true);
    EXPECT_EQ(CodeOf([&] { blob_->OpenFile(); }), c.code);
    EXPECT_FALSE(blob_->IsOpen());
  }
  table_.emplace(dir_.File("T.DAT"), 40);  // a block size the data file cannot have
  Reset();
  EXPECT_EQ(CodeOf([&] { blob_->OpenFile(); }), errBlobBlockSize);
  tarntest::WriteFileBytes(dir_.File("T.BLB"), std::vector<uint8_t>(100, 0));
  table_.emplace(dir_.File("T.DAT"), 512);
  Reset();
  EXPECT_EQ(CodeOf([&] { blob_->OpenFile(); }), errReadFailed);
}

// A file from the independent writer, enciphered, with two chains and a free list: the engine
// reads both, reuses the free block, and the checker accepts the result.
TEST_F(BlobFileTest, ReadsIndependentlyWrittenEncipheredFile) {
  tarntest::TBlobFormatWriter writer(512);
  uint32_t a = writer.AddChain(Pattern(2000, 1), 4);
  uint32_t freeBlock = writer.AddFreeBlock();
  uint32_t b = writer.AddChain(Pattern(300, 2), 8);
  writer.SetChangeCount(41);
  TScrambleSeed seed = TableDataSeed();
  std::vector<uint8_t> image = writer.Image(true, seed.A, seed.B);
  tarntest::WriteFileBytes(Path(), image);
  table_.emplace(dir_.File("T.DAT"), 512, true);
  Reopen();
  EXPECT_EQ(blob_->Header().ChangeCount, 41u);
  EXPECT_EQ(Load(a, 4), Pattern(2000, 1));
  EXPECT_EQ(Load(b, 8), Pattern(300, 2));
  uint32_t c = Store(Pattern(20, 3), 9);
  EXPECT_EQ(c, freeBlock);
  Flush();
  std::vector<uint8_t> disk = Disk();
  EXPECT_NE(std::vector<uint8_t>(disk.begin() + c + 18, disk.begin() + c + 38), Pattern(20, 3));
  // The engine's pieces decipher with the format's own scrambler.
  tarntest::ScramblePiece(&disk[0], 512, seed.A, seed.B);
  tarntest::ScramblePiece(&disk[c], 18, seed.A, seed.B);
  tarntest::ScramblePiece(&disk[c + 18], 494, seed.A, seed.B);
  EXPECT_EQ(Rd32(disk, 0), 42u);
  EXPECT_EQ(Rd32(disk, 9), 0u);
  EXPECT_EQ(Rd32(disk, c + 10), 9u);
  EXPECT_EQ(std::vector<uint8_t>(disk.begin() + c + 18, disk.begin() + c + 38), Pattern(20, 3));
  TBlobCheckResult check = VerifyBlobFile(Path(), 512, true, {{4, 1, a}, {8, 1, b}, {9, 1, c}});
  EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
  EXPECT_EQ(check.Chains, 3u);
}

TEST_F(BlobFileTest, ChangeDetectionByChangeCount) {
  Make(512);
  uint32_t first = Store(Pattern(100, 1), 1);
  Flush();
  Reopen(false);  // both users share the file
  EXPECT_EQ(Load(first, 1), Pattern(100, 1));
  EXPECT_FALSE(blob_->HeaderChanged());
  {
    // Another user of the same file writes a new value and its header.
    TBlobFile other(*table_, *table_);
    other.SetFileName(Path());
    other.SetExclusive(false);
    other.OpenFile();
    TBlobHandle h = 0;
    ASSERT_EQ(other.OpenBlob(first, 1, 1, kBlobOpenWrite, h), 0);
    std::vector<uint8_t> v = Pattern(100, 2);
    other.WriteBlob(h, 0, 100, v.data());
    other.SaveBlobs();
    other.UnpinAllBlocks();
    other.WriteDirtyBlocks();
    other.WriteHeader(true);
    other.CloseFile();
  }
  EXPECT_EQ(Load(first, 1), Pattern(100, 1));  // still served from the cache
  EXPECT_TRUE(blob_->HeaderChanged());
  EXPECT_EQ(blob_->Header().ChangeCount, 3u);
  blob_->InvalidateBlocks();
  EXPECT_EQ(Load(first, 1), Pattern(100, 2));
}

// Another process writes the BLOB under the write lock, which waits for this reader's lock;
// afterwards the change counter tells this user to drop its blocks.
TEST_F(BlobFileTest, SecondProcessWritesUnderTheLock) {
  Make(512);
  uint32_t first = Store(Pattern(3000, 1), 1);
  Flush();
  Reopen(false);
  EXPECT_EQ(Load(first, 1), Pattern(3000, 1));
  ASSERT_TRUE(blob_->LockForRead());
  tarntest::ChildProcess writer(tarntest::BuildProgram("tests/engine/blob/blob_writer_helper"),
                                {Path(), "512", std::to_string(first), "1", "1200", "9"});
  std::string line;
  ASSERT_TRUE(writer.ReadLine(line));
  EXPECT_EQ(line, "opened");
  EXPECT_FALSE(writer.ReadLine(line, 300));  // held off by the read lock
  EXPECT_FALSE(blob_->HeaderChanged());
  ASSERT_TRUE(blob_->UnlockForRead());
  ASSERT_TRUE(writer.ReadLine(line));
  EXPECT_EQ(line, "written");
  EXPECT_EQ(writer.Wait(), 0);
  ASSERT_TRUE(blob_->LockForRead());
  EXPECT_TRUE(blob_->HeaderChanged());
  blob_->InvalidateBlocks();
  EXPECT_EQ(Load(first, 1), std::vector<uint8_t>(1200, 9));
  EXPECT_EQ(blob_->Header().FirstFreeBlock, 512u + 6 * 512u);  // the last block of the freed tail
  blob_->UnlockForRead();
}

// A cache miss that finds the table changed sends the load back to its first block.
TEST_F(BlobFileTest, LoadStartsOverAfterAChange) {
  Make(512);
  uint32_t first = Store(Pattern(5000, 1), 1);
  Flush();
  Reopen();
  table_->reportChangeOnce = true;
  EXPECT_EQ(Load(first, 1), Pattern(5000, 1));
  EXPECT_FALSE(table_->reportChangeOnce);
  EXPECT_GE(table_->beginReadCalls, 2);
}

// Writing far more than the cache holds recycles blocks: dirty ones are written back when
// their slots are needed, and nothing is lost.
TEST_F(BlobFileTest, CacheStaysWithinCapacity) {
  Make(4096);
  EXPECT_EQ(blob_->CacheCapacity(), 63u);
  std::vector<uint32_t> firsts;
  for (uint32_t i = 0; i < 20; ++i) {
    firsts.push_back(Store(Pattern(50000, i), i + 1));
    blob_->UnpinAllBlocks();
    EXPECT_LE(blob_->CachedBlockCount(), 63u);
  }
  Flush();
  Reopen();
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(Load(firsts[i], i + 1), Pattern(50000, i));
}

// Values larger than the block cache are read straight from the file, a run of adjacent blocks
// at a time. Chains the engine lays out in one piece, backwards (from a freed chain on the
// free list) and mixed, plain and enciphered, still dirty in the cache and reread from disk.
TEST_F(BlobFileTest, LargeValuesReadInRuns) {
  enum class TLayout { kInOnePiece, kBackwards, kBackwardsThenOnePiece };
  struct Case {
    const char* name;
    uint32_t blockSize;
    bool encrypted;
    TLayout layout;
  };
  const size_t size = 300000;  // more than the cache holds at every block size below
  for (const Case& c : {Case{"64, one piece", 64, false, TLayout::kInOnePiece},
                        Case{"512, one piece", 512, false, TLayout::kInOnePiece},
                        Case{"512, enciphered", 512, true, TLayout::kInOnePiece},
                        Case{"4096, one piece", 4096, false, TLayout::kInOnePiece},
                        Case{"512, backwards", 512, false, TLayout::kBackwards},
                        Case{"64, backwards, enciphered", 64, true, TLayout::kBackwards},
                        Case{"512, mixed", 512, false, TLayout::kBackwardsThenOnePiece}}) {
    SCOPED_TRACE(c.name);
    Make(c.blockSize, c.encrypted);
    ASSERT_GT(size, size_t{blob_->CacheCapacity()} * c.blockSize);
    std::vector<TBlobReference> refs;
    if (c.layout != TLayout::kInOnePiece) {
      size_t freed = c.layout == TLayout::kBackwards ? size : size / 3;
      uint32_t old = Store(Pattern(freed, 7), 5);
      refs.push_back({6, 1, Store(Pattern(10, 8), 6)});
      blob_->UnpinAllBlocks();
      EXPECT_EQ(Store({}, 5, old), 0u);
      blob_->UnpinAllBlocks();
    }
    std::vector<uint8_t> value = Pattern(size, c.blockSize);
    value.back() = 0xEE;
    uint32_t first = Store(value, 1);
    blob_->UnpinAllBlocks();
    EXPECT_EQ(Load(first, 1), value) << "with blocks still dirty in the cache";
    // An overwrite in place, partly written back, partly still in the cache.
    std::vector<uint8_t> changed = Pattern(size - 100, c.blockSize + 1);
    EXPECT_EQ(Store(changed, 1, first), first);
    blob_->UnpinAllBlocks();
    EXPECT_EQ(Load(first, 1), changed);
    Flush();
    Reopen();
    EXPECT_EQ(Load(first, 1), changed) << "from disk";
    blob_->CloseFile();
    refs.push_back({1, 1, first});
    TBlobCheckResult check = VerifyBlobFile(Path(), c.blockSize, c.encrypted, refs);
    EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
  }
}

// A 1 MB value in one piece takes a few reads, not one a block or one per 64 KB.
TEST_F(BlobFileTest, LargeValueInOnePieceTakesFewReads) {
  Make(4096);
  std::vector<uint8_t> value = Pattern(1 << 20, 3);
  uint32_t first = Store(value, 1);
  Flush();
  Reopen();
  TFileFault never;
  never.Kind = TFileFaultKind::kRead;
  never.Nth = int64_t{1} << 40;
  ArmFileFault(never);
  EXPECT_EQ(Load(first, 1), value);
  int64_t reads = FileFaultCount(TFileFaultKind::kRead);
  DisarmFileFault();
  EXPECT_LE(reads, 3);
}

// Damage deep inside a value larger than the cache gives the errors of damage near its start.
TEST_F(BlobFileTest, DamagedLargeChains) {
  const uint32_t bs = 512;
  const size_t size = 300000;  // 608 blocks of 494 bytes
  const uint32_t k = 400;      // the damaged block, well inside a run
  struct Case {
    const char* name;
    std::function<void(tarntest::TBlobFormatWriter&, uint32_t first)> damage;
    uint16_t code;
  };
  auto block = [&](uint32_t first, uint32_t n) { return first + n * bs; };
  const std::vector<Case> cases = {
      {"block of another record", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 10, 9); },
       errBlobBuffersCorrupt},
      {"next off a block boundary", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 4, block(f, k + 1) + 3); },
       errBlobBuffersCorrupt},
      {"loop back", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 4, block(f, 100)); },
       errBlobBuffersCorrupt},
      {"next past the end", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 4, Rd32(w.Bytes(), 13)); },
       errBlobBuffersCorrupt},
      {"chain ends early", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 4, 0); },
       errEndOfBlob},
      {"block used in part", [&](auto& w, uint32_t f) { tarntest::Le16(w.Bytes(), block(f, k) + 8, 10); },
       errEndOfBlob},
      {"jump to a block of the other chain", [&](auto& w, uint32_t f) { tarntest::Le32(w.Bytes(), block(f, k) + 4, block(f, 610)); },
       errBlobBuffersCorrupt},
      {"file cut inside the chain", [&](auto& w, uint32_t f) { w.Bytes().resize(block(f, k) + 100); },
       errBlobBuffersCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarntest::TBlobFormatWriter writer(bs);
    uint32_t first = writer.AddChain(Pattern(size, 1), 1);
    writer.AddChain(Pattern(5000, 2), 9);
    table_.emplace(dir_.File("T.DAT"), bs);
    {
      // The whole value reads before the damage.
      tarntest::WriteFileBytes(Path(), writer.Image(false, 0, 0));
      Reopen();
      EXPECT_EQ(Load(first, 1), Pattern(size, 1));
      blob_->CloseFile();
    }
    c.damage(writer, first);
    tarntest::WriteFileBytes(Path(), writer.Image(false, 0, 0));
    Reopen();
    std::vector<uint8_t> before = Disk();
    TBlobHandle h = 0;
    EXPECT_EQ(CodeOf([&] { blob_->OpenBlob(first, 1, 1, kBlobOpenRead, h); }), c.code);
    EXPECT_EQ(blob_->OpenBlobCount(), 0);
    blob_->CloseFile();
    EXPECT_EQ(Disk(), before);
  }
}

// Values larger than the block cache go into their new blocks at the end of the file straight
// from the value. The file is byte for byte the layout's own: the same blocks an independent
// writer of the format lays out, the unused end of the last data area zero, enciphered piece
// by piece; a first block from the free list, a value grown over its old chain and a value
// written beside another behave as through the cache.
TEST_F(BlobFileTest, LargeValuesWrittenStraightKeepTheLayout) {
  struct Case {
    const char* name;
    uint32_t blockSize;
    bool encrypted;
    size_t size;
  };
  for (const Case& c : {Case{"64", 64, false, 300000}, Case{"512", 512, false, 300001},
                        Case{"512, enciphered", 512, true, 300001}, Case{"4096", 4096, false, 1 << 20},
                        Case{"4096, enciphered", 4096, true, 1000003}, Case{"65535", 65535, false, 4000000}}) {
    SCOPED_TRACE(c.name);
    Make(c.blockSize, c.encrypted);
    ASSERT_GT(c.size, size_t{blob_->CacheCapacity()} * c.blockSize);
    std::vector<uint8_t> small = Pattern(100, 1), large = Pattern(c.size, c.blockSize);
    uint32_t a = Store(small, 1);
    uint32_t b = Store(large, 2);
    Flush();
    tarntest::TBlobFormatWriter writer(c.blockSize);
    EXPECT_EQ(writer.AddChain(small, 1), a);
    EXPECT_EQ(writer.AddChain(large, 2), b);
    writer.SetChangeCount(2);
    TScrambleSeed seed = TableDataSeed();
    std::vector<uint8_t> expected = writer.Image(c.encrypted, seed.A, seed.B);
    std::vector<uint8_t> disk = Disk();
    ASSERT_EQ(disk.size(), expected.size());
    // The header's reserved bytes and changed mark are the engine's business.
    EXPECT_TRUE(std::equal(disk.begin() + 512, disk.end(), expected.begin() + 512));
    Reopen();
    EXPECT_EQ(blob_->Header().EndOfFile, expected.size());
    EXPECT_EQ(Load(b, 2), large);

    // The first blocks from the free list, the rest straight; then the value grown over its
    // own chain, the new part straight again.
    EXPECT_EQ(Store({}, 1, a), 0u);
    uint32_t freeHead = blob_->Header().FirstFreeBlock;
    std::vector<uint8_t> other = Pattern(c.size / 2, 5);
    uint32_t d = Store(other, 3);
    EXPECT_EQ(d, freeHead);
    EXPECT_EQ(blob_->Header().FirstFreeBlock, 0u);
    std::vector<uint8_t> grown = Pattern(c.size * 2, 6);
    EXPECT_EQ(Store(grown, 2, b), b);
    blob_->UnpinAllBlocks();
    EXPECT_EQ(Load(d, 3), other);
    EXPECT_EQ(Load(b, 2), grown);
    Flush();
    Reopen();
    EXPECT_EQ(Load(d, 3), other);
    EXPECT_EQ(Load(b, 2), grown);
    blob_->CloseFile();
    TBlobCheckResult check = VerifyBlobFile(Path(), c.blockSize, c.encrypted, {{3, 1, d}, {2, 1, b}});
    EXPECT_TRUE(check.Problems.empty()) << check.Problems.front();
    EXPECT_EQ(check.Chains, 2u);
  }
}

// A table in memory takes the same straight writes: the same bytes as the layout's own.
TEST_F(BlobFileTest, LargeValuesWrittenStraightInMemory) {
  for (uint32_t blockSize : {512u, 4096u}) {
    SCOPED_TRACE(blockSize);
    const std::string name = "/memory/Large" + std::to_string(blockSize) + ".BLB";
    table_.emplace(name, blockSize);
    TBlobFile file(*table_, *table_);
    table_->blobFile = &file;
    file.SetInMemory(true);
    file.SetExclusive(true);
    file.SetFileName(name);
    file.CreateFile();
    file.WriteHeader(false);
    std::vector<uint8_t> value = Pattern(700001, blockSize);
    TBlobHandle h = 0;
    ASSERT_EQ(file.OpenBlob(0, 1, 4, kBlobOpenWrite, h), 0);
    ASSERT_EQ(file.WriteBlob(h, 0, static_cast<int32_t>(value.size()), value.data()), 0);
    file.SaveBlobs();
    uint32_t first = 0;
    ASSERT_EQ(file.CloseBlob(h, first), 0);
    file.UnpinAllBlocks();
    file.WriteDirtyBlocks();
    file.WriteHeader(true);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetFileSize()));
    file.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    file.CloseFile();
    table_->blobFile = nullptr;
    tarntest::TBlobFormatWriter writer(blockSize);
    EXPECT_EQ(writer.AddChain(value, 4), first);
    const std::vector<uint8_t>& expected = writer.Bytes();
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.end(), expected.begin() + 512));
  }
}

// A 1 MB value in one piece takes a few writes, not one a block or one a cache's worth.
TEST_F(BlobFileTest, LargeValueInOnePieceTakesFewWrites) {
  for (uint32_t blockSize : {512u, 4096u}) {
    SCOPED_TRACE(blockSize);
    Make(blockSize);
    std::vector<uint8_t> value = Pattern(1 << 20, 3);
    TFileFault never;
    never.Kind = TFileFaultKind::kWrite;
    never.Nth = int64_t{1} << 40;
    ArmFileFault(never);
    uint32_t first = Store(value, 1);
    Flush();
    int64_t writes = FileFaultCount(TFileFaultKind::kWrite);
    DisarmFileFault();
    // Runs of 256 KB or more, the first block and the header; a block at a time would be
    // hundreds.
    EXPECT_LE(writes, 8);
    Reopen();
    EXPECT_EQ(Load(first, 1), value);
  }
}

// Blocks in the file past EndOfFile are a writer's that did not live to write the header: no
// new block, small or large value, is put over them, however often new blocks were taken
// before. The change check of a shared table looks at the file's length again.
TEST_F(BlobFileTest, NoNewBlocksOverAnUnfinishedWriter) {
  for (size_t size : {size_t{100}, size_t{400000}}) {
    SCOPED_TRACE(size);
    Make(512);
    Store(Pattern(2000, 1), 1);
    Flush();
    Reopen(false);
    blob_->CheckEndWithinFile();
    Store(Pattern(3000, 2), 2);  // new blocks, the file's end seen once
    Flush();
    std::vector<uint8_t> disk = Disk();
    disk.resize(disk.size() + 512, 0x5A);  // a block the header does not know
    tarntest::WriteFileBytes(Path(), disk);
    blob_->CheckEndWithinFile();
    TBlobHandle h = 0;
    ASSERT_EQ(blob_->OpenBlob(0, 1, 3, kBlobOpenWrite, h), 0);
    std::vector<uint8_t> value = Pattern(size, 3);
    ASSERT_EQ(blob_->WriteBlob(h, 0, static_cast<int32_t>(size), value.data()), 0);
    EXPECT_EQ(CodeOf([&] { blob_->SaveBlobs(); }), errBlobBuffersCorrupt);
    blob_->CloseAllBlobs();
    blob_->CloseFile();
    EXPECT_EQ(Disk(), disk);
  }
}

// The blocks a chain walk has passed, kept as runs, agree with a plain set of offsets
// whatever the order: forwards, backwards, into a run from either side, joining two runs.
TEST(ChainBlockSet, AgreesWithASetOfOffsets) {
  const uint32_t bs = 64;
  auto block = [&](uint32_t n) { return 512 + n * bs; };
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    TChainBlockSet runs(bs);
    std::set<uint32_t> plain;
    uint32_t at = random() % 40;
    for (int step = 0; step < 120; ++step) {
      // Mostly the next block, as chains are laid out; now and then a jump.
      at = random() % 4 != 0 ? at + 1 : random() % 40;
      bool fresh = plain.insert(block(at)).second;
      ASSERT_EQ(runs.Insert(block(at)), fresh) << "round " << round << ", step " << step;
    }
  }
}

TEST(BlobFormat, BlockArithmetic) {
  EXPECT_EQ(BlocksFor(0, 512), 0u);
  EXPECT_EQ(BlocksFor(494, 512), 1u);
  EXPECT_EQ(BlocksFor(495, 512), 2u);
  EXPECT_EQ(BlockCacheCapacity(512), 511u);
  EXPECT_EQ(BlockCacheCapacity(64), 4095u);
  EXPECT_EQ(BlockReadAheadLimit(512), 127u);
  EXPECT_TRUE(IsBlockOffset(512, 512, 1024));
  EXPECT_FALSE(IsBlockOffset(1024, 512, 1024));
  EXPECT_FALSE(IsBlockOffset(600, 512, 2048));
}

}  // namespace
