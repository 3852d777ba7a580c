/*
 * Runs VerifyBlobFile on BLOB files built by the independent format writer. Each test builds a
 * TSample, stores its image in a temporary directory and compares the returned problem list or
 * counts. Damage is done to the plain bytes or to the reference list before the image is made. The
 * expected offsets and message texts follow from the sample's exact layout, so a change to TSample
 * reaches the damage cases too.
 */
#include "tools/tarn/verify_blob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/scrambler.h"
#include "tests/engine/blob/blob_format_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace tarn;
using tarntest::Le32;

std::vector<uint8_t> Bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// Two chains (records 1 and 2, three blocks and one block of 64) and one free block.
struct TSample {
  // Members are initialised in declaration order and each call appends at the end of the file, so
  // reordering these lines moves the offsets the damage cases are written against.
  tarntest::TBlobFormatWriter writer{64};
  // A 64-byte block has 18 bytes of header and 46 of data, so 100 bytes split into 46, 46 and 8.
  uint32_t a = writer.AddChain(Bytes(100, 1), 1);  // blocks 512, 576, 640
  uint32_t b = writer.AddChain(Bytes(10, 2), 2);   // block 704
  uint32_t free = writer.AddFreeBlock();           // block 768
  std::vector<TBlobReference> refs{{1, 1, a}, {2, 1, b}};
};

TEST(VerifyBlob, SoundFile) {
  tarntest::TempDir dir;
  TSample s;
  tarntest::WriteFileBytes(dir.File("T.BLB"), s.writer.Image(false, 0, 0));
  TBlobCheckResult r = VerifyBlobFile(dir.File("T.BLB"), 64, false, s.refs);
  EXPECT_THAT(r.Problems, ::testing::IsEmpty());
  EXPECT_EQ(r.Blocks, 5u);
  EXPECT_EQ(r.Chains, 2u);
  EXPECT_EQ(r.ChainBlocks, 4u);
  EXPECT_EQ(r.FreeBlocks, 1u);
  EXPECT_EQ(r.BlobBytes, 110u);
}

TEST(VerifyBlob, FindsDamage) {
  struct Case {
    const char* name;
    std::function<void(TSample&)> damage;
    const char* problem;
  };
  // Within a block, +0 is the previous link, +4 the next link, +8 the used bytes, +10 the owner
  // and +14 the total length. In the file header, 8 is the version and 13 the end of file, here
  // 832.
  const std::vector<Case> cases = {
      {"loop", [](TSample& s) { Le32(s.writer.Bytes(), 640 + 4, 512); }, "(or a loop)"},
      {"two records share a chain", [](TSample& s) { s.refs.push_back({3, 1, s.a}); }, "already used by a chain"},
      {"wrong owner", [](TSample& s) { Le32(s.writer.Bytes(), 576 + 10, 7); }, "owned by record 7"},
      {"broken back link", [](TSample& s) { Le32(s.writer.Bytes(), 640 + 0, 512); }, "PrevBlock 512 instead of 576"},
      {"bad next", [](TSample& s) { Le32(s.writer.Bytes(), 512 + 4, 100); }, "link 100 after block 512"},
      {"short chain", [](TSample& s) { Le32(s.writer.Bytes(), 512 + 14, 150); }, "holds 100 bytes of TotalLength 150"},
      {"used bytes", [](TSample& s) { s.writer.Bytes()[576 + 8] = 20; }, "UsedBytes 20 instead of 46"},
      {"free list into a chain", [](TSample& s) { Le32(s.writer.Bytes(), 768 + 4, 704); }, "free list: block 704 is already used by a chain"},
      {"free list loop", [](TSample& s) { Le32(s.writer.Bytes(), 768 + 4, 768); }, "the free list (a loop)"},
      {"lost block", [](TSample& s) { s.refs.pop_back(); }, "1 blocks are in no chain"},
      {"truncated", [](TSample& s) { s.writer.Bytes().resize(704); }, "before EndOfFile 832"},
      {"version", [](TSample& s) { s.writer.Bytes()[8] = 2; }, "version 2"},
      {"end off a boundary", [](TSample& s) { Le32(s.writer.Bytes(), 13, 800); }, "not on a block boundary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tarntest::TempDir dir;
    // A case may change the bytes or the references, so each one starts from its own sample.
    TSample s;
    c.damage(s);
    tarntest::WriteFileBytes(dir.File("T.BLB"), s.writer.Image(false, 0, 0));
    TBlobCheckResult r = VerifyBlobFile(dir.File("T.BLB"), 64, false, s.refs);
    // One fault may show up as several problems, so the list only has to contain the expected one.
    EXPECT_THAT(r.Problems, ::testing::Contains(::testing::HasSubstr(c.problem)));
  }
}

TEST(VerifyBlob, EncipheredFileAndBadArguments) {
  tarntest::TempDir dir;
  TSample s;
  tarntest::WriteFileBytes(dir.File("T.BLB"), s.writer.Image(true, TableDataSeed().A, TableDataSeed().B));
  EXPECT_THAT(VerifyBlobFile(dir.File("T.BLB"), 64, true, s.refs).Problems, ::testing::IsEmpty());
  EXPECT_THAT(VerifyBlobFile(dir.File("T.BLB"), 64, false, s.refs).Problems, ::testing::Not(::testing::IsEmpty()));
  // A refused block size or an unreadable file must give exactly one problem, and as a result
  // rather than an exception.
  EXPECT_THAT(VerifyBlobFile(dir.File("T.BLB"), 20, false, s.refs).Problems,
              ::testing::ElementsAre(::testing::HasSubstr("block size 20")));
  EXPECT_THAT(VerifyBlobFile(dir.File("missing.BLB"), 64, false, {}).Problems,
              ::testing::ElementsAre(::testing::HasSubstr("cannot read")));
}

}  // namespace
