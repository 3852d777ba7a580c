// Reads through the memory mapping of an exclusively opened file (ReadMapped) give exactly what
// pread gives: the same bytes, short reads and errors, across this handler's own writes, growth
// far past the mapping, cuts and cuts behind its back; shared files are never mapped, and an
// armed read fault still fails the read.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/base/file_handler.h"
#include "tests/support/engine_error_of.h"
#include "tests/support/test_support.h"

namespace tarn {
namespace {

using tarntest::ErrorOf;
using tarntest::TempDir;
using tarntest::WriteFileBytes;

std::vector<uint8_t> Pattern(size_t size, uint8_t start = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + i * 7);
  return bytes;
}

class FileHandlerMappingTest : public ::testing::Test {
 protected:
  void Open(TFileHandler& handler, bool exclusive, bool readOnly = false) {
    handler.SetFileName(dir.File("T.DAT"));
    handler.SetExclusive(exclusive);
    handler.SetReadOnly(readOnly);
    handler.OpenFile();
  }

  struct TRead {
    int32_t Got = -1;
    uint16_t Code = 0;
    int32_t Position = -1;
    std::vector<uint8_t> Bytes;
    bool operator==(const TRead&) const = default;
  };

  // One read, through the mapping or through pread.
  static TRead Read(TFileHandler& handler, bool mapped, int32_t offset, int32_t count, bool allowShort) {
    TRead read;
    read.Bytes.assign(static_cast<size_t>(count), 0xEE);
    read.Code = ErrorOf([&] {
      read.Got = mapped ? handler.ReadMapped(offset, read.Bytes.data(), count, allowShort)
                        : handler.ReadAt(offset, read.Bytes.data(), count, allowShort);
    });
    if (read.Code == 0) read.Position = handler.Seek(0, 1);
    return read;
  }

  // Reads at a table of places around the file's end both ways: all must agree.
  static void ExpectSameReads(TFileHandler& handler, int64_t length, const char* step) {
    SCOPED_TRACE(step);
    const int64_t reads[][2] = {{0, 16}, {length / 2, 100}, {length - 10, 10}, {length - 10, 30},
                                {length, 8}, {length + 5000, 8}, {0, 0}};
    for (const auto& at : reads) {
      if (at[0] < 0) continue;
      for (bool allowShort : {false, true}) {
        SCOPED_TRACE(testing::Message() << "offset " << at[0] << " count " << at[1] << " short " << allowShort);
        TRead viaPread = Read(handler, false, static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), allowShort);
        const int64_t mappedBefore = handler.MappedReads();
        TRead viaMapping = Read(handler, true, static_cast<int32_t>(at[0]), static_cast<int32_t>(at[1]), allowShort);
        EXPECT_EQ(viaMapping, viaPread);
        EXPECT_GT(handler.MappedReads(), mappedBefore);
      }
    }
  }

  TEngineScope engine;
  TempDir dir;
};

TEST_F(FileHandlerMappingTest, ReadsAgreeWithPreadAcrossWritesGrowthAndCuts) {
  WriteFileBytes(dir.File("T.DAT"), Pattern(10000));
  TFileHandler handler;
  Open(handler, true);
  ExpectSameReads(handler, 10000, "as opened");
  EXPECT_TRUE(handler.HoldsMapping());

  // Overwritten and appended bytes are seen through the mapping made before them.
  std::vector<uint8_t> more = Pattern(5000, 90);
  handler.WriteAt(9000, more.data(), static_cast<int32_t>(more.size()));
  ExpectSameReads(handler, 14000, "after an overwrite that grows the file");
  std::vector<uint8_t> got(5000);
  ASSERT_EQ(handler.ReadMapped(9000, got.data(), 5000, false), 5000);
  EXPECT_EQ(got, more);

  // Far past the mapping (a sparse file of some 150 MB): the mapping grows.
  const int32_t far = 150 * 1024 * 1024;
  handler.WriteAt(far, more.data(), static_cast<int32_t>(more.size()));
  ExpectSameReads(handler, far + 5000, "after growth past the mapping");
  ASSERT_EQ(handler.ReadMapped(far, got.data(), 5000, false), 5000);
  EXPECT_EQ(got, more);

  // Our own cut: nothing past the new end is read through the mapping (that would be SIGBUS).
  handler.Seek(3000, 0);
  handler.WriteBuffer(nullptr, 0);
  EXPECT_FALSE(handler.HoldsMapping());
  ExpectSameReads(handler, 3000, "after a cut");
  EXPECT_EQ(ErrorOf([&] { handler.ReadMapped(2990, got.data(), 100, false); }), errReadFailed);

  // A cut behind the handler's back (as a journal rollback makes it) comes after
  // ForgetKnownBytes: the length is measured again.
  handler.ForgetKnownBytes();
  {
    int fd = open(dir.File("T.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1000), 0);
    close(fd);
  }
  ExpectSameReads(handler, 1000, "after a cut by another descriptor");

  // A failed write forgets the length too: the file may hold part of it.
  ArmFileFault({TFileFaultKind::kWrite, 1, EIO, true});
  EXPECT_EQ(ErrorOf([&] { handler.WriteAt(800, more.data(), 1000); }), errWriteFailed);
  DisarmFileFault();
  ExpectSameReads(handler, 1300, "after a short write");

  // The handler reopened sees the file afresh.
  handler.CloseFile();
  EXPECT_FALSE(handler.HoldsMapping());
  handler.OpenFile();
  ExpectSameReads(handler, 1300, "reopened");
}

TEST_F(FileHandlerMappingTest, OnlyExclusiveDiskFilesAreMapped) {
  struct TCase {
    const char* Name;
    bool Exclusive;
    bool ReadOnly;
    bool Mapped;
  };
  const TCase cases[] = {{"exclusive", true, false, true},
                         {"read-only exclusive", true, true, true},
                         {"shared", false, false, false},
                         {"read-only shared", false, true, false}};
  const std::vector<uint8_t> bytes = Pattern(4096);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(dir.File("T.DAT"), bytes);
    TFileHandler handler;
    Open(handler, c.Exclusive, c.ReadOnly);
    std::vector<uint8_t> got(100);
    ASSERT_EQ(handler.ReadMapped(1000, got.data(), 100, false), 100);
    EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 1100));
    EXPECT_EQ(handler.HoldsMapping(), c.Mapped);
    EXPECT_EQ(handler.MappedReads(), c.Mapped ? 1 : 0);
  }
}

// A file whose length does not say what it holds (a device) is read with pread.
TEST_F(FileHandlerMappingTest, WhatCannotBeMappedIsReadWithPread) {
  TFileHandler handler;
  handler.SetFileName("/dev/zero");
  handler.SetExclusive(true);
  handler.SetReadOnly(true);
  handler.OpenFile();
  std::vector<uint8_t> got(100, 0xEE);
  ASSERT_EQ(handler.ReadMapped(4096, got.data(), 100, false), 100);
  EXPECT_EQ(got, std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(handler.HoldsMapping());
  EXPECT_EQ(handler.MappedReads(), 0);
}

TEST_F(FileHandlerMappingTest, AnArmedReadFaultStillFailsTheRead) {
  WriteFileBytes(dir.File("T.DAT"), Pattern(4096));
  TFileHandler handler;
  Open(handler, true);
  std::vector<uint8_t> got(100);
  ASSERT_EQ(handler.ReadMapped(0, got.data(), 100, false), 100);  // mapped before the fault
  ArmFileFault({TFileFaultKind::kRead, 1, EIO, false});
  EXPECT_EQ(ErrorOf([&] { handler.ReadMapped(200, got.data(), 100, true); }), errReadFailed);
  EXPECT_TRUE(FileFaultFired());
  DisarmFileFault();
  EXPECT_EQ(handler.ReadMapped(200, got.data(), 100, false), 100);
}

}  // namespace
}  // namespace tarn
