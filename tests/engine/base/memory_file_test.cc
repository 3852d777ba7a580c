/*
 * Exercises files held in memory: a TMemoryFileList finds, creates, renames, deletes and copies
 * them by name, while a TMemoryFile holds the bytes, the open handles with their positions, and
 * the region locks. Opening or creating yields a file together with a handle, and later reads,
 * writes and seeks pass that handle back to the file. A failed open or create puts a negative
 * error code in the handle instead.
 */
#include "engine/base/memory_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_session.h"

namespace tarn {
namespace {

constexpr int32_t kNotFound = -11010;
constexpr int32_t kInUse = -11013;

class MemoryFileTest : public ::testing::Test {
 protected:
  // Declared before the list, so the engine scope outlives it: members are destroyed in reverse
  // order.
  TEngineScope engine;
  TMemoryFileList files;
};

TEST_F(MemoryFileTest, CreateNeedsAFilePart) {
  // Each name has nothing, or nothing but blanks, between the last slash and the extension.
  for (const char* name : {"/data/.DAT", "", "   ", "/data/  .IDX", "/data/"}) {
    EXPECT_EQ(files.CreateMemoryFile(name).Handle, kNotFound) << "'" << name << "'";
  }
  EXPECT_EQ(files.Count(), 0);
  EXPECT_EQ(files.CreateMemoryFile("/data/T").Handle, 1);
}

TEST_F(MemoryFileTest, NamesMatchTrimmedAndWithoutCase) {
  TMemoryFileOpen created = files.CreateMemoryFile("/data/Items.DAT");
  created.File->Write(created.Handle, "abc", 3);
  // The first handle is still open, so creating the same file again is refused rather than
  // emptying it under its user.
  EXPECT_EQ(files.CreateMemoryFile(" /DATA/items.dat ").Handle, kInUse);
  created.File->CloseHandle(created.Handle);

  TMemoryFileOpen again = files.CreateMemoryFile(" /DATA/items.dat ");
  ASSERT_EQ(again.Handle, 1);
  EXPECT_EQ(again.File, created.File) << "the closed file is reused";
  EXPECT_EQ(again.File->Size(), 0) << "and emptied";
  EXPECT_EQ(again.File->Name(), "/data/Items.DAT");
  EXPECT_EQ(files.Count(), 1);
  EXPECT_TRUE(files.MemoryFileExists("/data/ITEMS.DAT"));
  EXPECT_FALSE(files.MemoryFileExists("/data/ITEMS.IDX"));
}

TEST_F(MemoryFileTest, SharingFollowsTheExclusiveFlag) {
  TMemoryFileOpen created = files.CreateMemoryFile("T.DAT");
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", false).Handle, kInUse) << "exclusive from its creation";
  created.File->CloseHandle(created.Handle);

  EXPECT_EQ(files.OpenMemoryFile("NONE.DAT", false).Handle, kNotFound);
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", false).Handle, 1);
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", false).Handle, 2);
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", true).Handle, kInUse);
  created.File->CloseHandle(1);
  created.File->CloseHandle(2);
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", true).Handle, 1);
  EXPECT_EQ(files.OpenMemoryFile("T.DAT", false).Handle, kInUse);
}

TEST_F(MemoryFileTest, HandleNumbersAreNeverInUseTwice) {
  TMemoryFile file("T.DAT");
  EXPECT_EQ(file.OpenHandle(), 1);
  EXPECT_EQ(file.OpenHandle(), 2);
  EXPECT_EQ(file.OpenHandle(), 3);
  file.CloseHandle(1);
  // The next number is one above the highest still open: with 2 and 3 open it is 4, though 1 is
  // free. Once 4 and 3 are closed, 2 is the highest and 3 is given out again.
  EXPECT_EQ(file.OpenHandle(), 4);
  file.CloseHandle(4);
  file.CloseHandle(3);
  EXPECT_EQ(file.OpenHandle(), 3);
  file.CloseHandle(99);
  EXPECT_EQ(file.OpenCount(), 2);
}

TEST_F(MemoryFileTest, CapacityFollowsTheSizeInBlocks) {
  TMemoryFile file("T.DAT");
  int32_t h = file.OpenHandle();
  std::vector<uint8_t> bytes(65536, 0x5A);
  struct TStep {
    int32_t position;
    int32_t count;
    int32_t size;
    int32_t capacity;
  };
  // Capacity is the size rounded up to blocks of 65535 bytes, so 65536 bytes take two, 131070. A
  // write of zero bytes cuts the file at the handle's position, which is how the last two steps
  // shrink it to 65535 and then to nothing.
  const TStep steps[] = {{0, 10, 10, 65535}, {0, 65536, 65536, 131070}, {65535, 0, 65535, 65535}, {0, 0, 0, 0}};
  for (const TStep& s : steps) {
    file.Seek(h, s.position, 0);
    EXPECT_EQ(file.Write(h, bytes.data(), s.count), s.count);
    EXPECT_EQ(file.Size(), s.size);
    EXPECT_EQ(file.Capacity(), s.capacity);
  }
}

TEST_F(MemoryFileTest, ReadsStopAtTheEnd) {
  TMemoryFile file("T.DAT");
  int32_t h = file.OpenHandle();
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  file.Write(h, bytes.data(), 300);
  std::vector<uint8_t> buffer(512);
  file.Seek(h, 100, 0);
  EXPECT_EQ(file.Read(h, buffer.data(), 512), 200);
  EXPECT_EQ(buffer[0], 100);
  EXPECT_EQ(file.PositionOf(h), 300);
  EXPECT_EQ(file.Read(h, buffer.data(), 1), 0);
  // A seek before the start is accepted and reported as it is; the read and the write there then
  // move nothing.
  EXPECT_EQ(file.Seek(h, -1, 0), -1);
  EXPECT_EQ(file.Read(h, buffer.data(), 1), 0);
  EXPECT_EQ(file.Write(h, buffer.data(), 1), 0) << "nothing is written before the start";
  file.Seek(h, 301, 0);
  EXPECT_EQ(file.Read(h, buffer.data(), 1), 0);
  EXPECT_EQ(file.Read(77, buffer.data(), 1), 0);
  EXPECT_EQ(file.Write(77, buffer.data(), 1), 0);
  EXPECT_EQ(file.Seek(77, 5, 0), 0);
  // The last argument picks the origin: 0 the start, 1 the current position, 2 the end. From 300,
  // -50 gives 250.
  EXPECT_EQ(file.Seek(h, 0, 2), 300);
  EXPECT_EQ(file.Seek(h, -50, 1), 250);
}

TEST_F(MemoryFileTest, GrowingAgainAfterTruncationReadsZeros) {
  TMemoryFile file("T.DAT");
  int32_t h = file.OpenHandle();
  std::vector<uint8_t> bytes(100, 0xFF);
  file.Write(h, bytes.data(), 100);
  file.Seek(h, 10, 0);
  // Cuts the file to 10 bytes. The old 0xFF bytes must not show again when the write at 50 leaves
  // a gap from 10 to 49.
  file.Write(h, nullptr, 0);
  file.Seek(h, 50, 0);
  file.Write(h, "x", 1);
  EXPECT_EQ(file.Size(), 51);
  for (int i = 10; i < 50; ++i) EXPECT_EQ(file.Data()[i], 0) << i;
}

TEST_F(MemoryFileTest, LocksRefuseOverlapsFromAnyHandle) {
  TMemoryFile file("T.DAT");
  int32_t a = file.OpenHandle();
  int32_t b = file.OpenHandle();
  ASSERT_TRUE(file.LockRegion(a, 100, 10));
  // Regions are a start and a length. Handle a holds 100 to 109, so a region from 105 overlaps, 50
  // to 100 meets it in one byte, and 110 to 120 fits beside it. A handle's own lock refuses it
  // too.
  EXPECT_FALSE(file.LockRegion(b, 105, 96));
  EXPECT_FALSE(file.LockRegion(b, 50, 51));
  EXPECT_FALSE(file.LockRegion(a, 100, 1));
  EXPECT_TRUE(file.LockRegion(b, 110, 11));
  // Unlocking needs the exact start and length of a held lock, not a part of it.
  EXPECT_FALSE(file.UnlockRegion(100, 9));
  EXPECT_FALSE(file.UnlockRegion(101, 10));
  EXPECT_TRUE(file.UnlockRegion(100, 10));
  EXPECT_FALSE(file.UnlockRegion(100, 10));
  // 0x7FFF0000 plus 0xFFFF is 0x7FFFFFFF, the largest signed 32-bit value; the last locked byte is
  // 0x7FFFFFFE, the one b takes after a closes.
  EXPECT_TRUE(file.LockRegion(a, 0x7FFF0000, 0xFFFF));
  file.CloseHandle(a);
  EXPECT_TRUE(file.LockRegion(b, 0x7FFFFFFE, 1)) << "a closed handle's locks are gone";
  EXPECT_FALSE(file.LockRegion(b, 120, 1)) << "the others' stay";
}

TEST_F(MemoryFileTest, RenameAndDeleteNeedTheFileClosed) {
  TMemoryFileOpen created = files.CreateMemoryFile("A.DAT");
  EXPECT_FALSE(files.RenameMemoryFile("A.DAT", "B.DAT"));
  EXPECT_FALSE(files.DeleteMemoryFile("A.DAT"));
  created.File->CloseHandle(created.Handle);
  EXPECT_FALSE(files.RenameMemoryFile("NONE.DAT", "B.DAT"));
  EXPECT_TRUE(files.RenameMemoryFile("a.dat", "B.DAT"));
  EXPECT_FALSE(files.MemoryFileExists("A.DAT"));
  EXPECT_TRUE(files.DeleteMemoryFile("b.dat"));
  EXPECT_FALSE(files.DeleteMemoryFile("B.DAT"));
  EXPECT_EQ(files.Count(), 0);
  EXPECT_EQ(created.File->Name(), "B.DAT") << "a holder keeps its file alive";
}

TEST_F(MemoryFileTest, CopiesMoveWholeChunks) {
  std::vector<uint8_t> bytes(140000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  TMemoryFileOpen source = files.CreateMemoryFile("SRC.DAT");
  source.File->Write(source.Handle, bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(files.CopyMemoryFileTo(*source.File, source.Handle, "DST.DAT"), 0);
  EXPECT_EQ(source.File->PositionOf(source.Handle), 140000);
  TMemoryFileOpen dest = files.OpenMemoryFile("DST.DAT", false);
  ASSERT_GT(dest.Handle, 0) << "the copy's handle was closed";
  EXPECT_EQ(std::vector<uint8_t>(dest.File->Data(), dest.File->Data() + dest.File->Size()), bytes);

  // Four refusals: DST.DAT is open through dest, the next name has no file part, SRC.DAT is still
  // open exclusively from its creation, and NONE.DAT does not exist.
  EXPECT_EQ(files.CopyMemoryFileTo(*source.File, source.Handle, "DST.DAT"), kInUse);
  EXPECT_EQ(files.CopyMemoryFileTo(*source.File, source.Handle, "/x/.DAT"), kNotFound);
  EXPECT_EQ(files.CopyMemoryFileFrom(*dest.File, dest.Handle, "SRC.DAT"), kInUse);
  EXPECT_EQ(files.CopyMemoryFileFrom(*dest.File, dest.Handle, "NONE.DAT"), kNotFound);
  source.File->CloseHandle(source.Handle);

  TMemoryFileOpen small = files.CreateMemoryFile("SMALL.DAT");
  small.File->Write(small.Handle, "0123456789", 10);
  small.File->CloseHandle(small.Handle);
  ASSERT_EQ(files.CopyMemoryFileFrom(*dest.File, dest.Handle, "SMALL.DAT"), 0);
  EXPECT_EQ(dest.File->Size(), 140000) << "copying in never shortens";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dest.File->Data()), 10), "0123456789");
  EXPECT_EQ(dest.File->Data()[10], bytes[10]);
  EXPECT_EQ(files.OpenMemoryFile("SMALL.DAT", true).Handle, 1) << "the source's handle was closed";
}

TEST_F(MemoryFileTest, SessionsOwnTheirMemoryFiles) {
  // Creating a session does not make it current, so the two lists looked at here are different
  // ones.
  std::unique_ptr<TFileSession> other = CreateFileSession();
  GetCurrentFileSession()->MemoryFiles().CreateMemoryFile("T.DAT");
  EXPECT_TRUE(GetCurrentFileSession()->MemoryFiles().MemoryFileExists("T.DAT"));
  EXPECT_FALSE(other->MemoryFiles().MemoryFileExists("T.DAT"));
}

}  // namespace
}  // namespace tarn
