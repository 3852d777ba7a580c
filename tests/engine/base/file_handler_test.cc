/*
 * Exercises TFileHandler against real files in a temporary directory, checking what it allows,
 * what it refuses with which engine error code, and what bytes are left in the file afterwards.
 * FileHandlerModeTest runs its cases twice, on disk and in memory, through helpers that make and
 * read files in the mode under test. FileLockProcessTest drives a second program line by line, so
 * that locks and sharing are tested across process boundaries. Armed file faults and a
 * TRollbackJournal attached to a handler cover failing writes and recovery. Files are mostly
 * filled by Pattern, so a misplaced, lost or left-over byte shows up in a plain comparison.
 */
#include "engine/base/file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/engine_session.h"
#include "engine/base/file_faults.h"
#include "engine/base/rollback_journal.h"
#include "engine/base/memory_file.h"
#include "tests/support/test_support.h"

namespace tarn {
namespace {

using tarntest::ChildProcess;
using tarntest::ReadFileBytes;
using tarntest::TempDir;
using tarntest::WriteFileBytes;

// The using-declaration makes SetLockRetryRule callable from the tests, which shorten the retrying
// so that an expected refusal comes back quickly.
class TTestHandler : public TFileHandler {
 public:
  using TFileHandler::SetLockRetryRule;
};

// Turns a throwing call into a comparable number: the engine error's code, or 0 when the action
// finishes. Other exception types are not caught here, so they fail the test instead of passing as
// a code.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// Byte i is start + 7 * i modulo 256, so Pattern(4) is 1, 8, 15, 22. Neighbouring bytes differ,
// which exposes shifted data, and a shorter pattern with the same start is a prefix of a longer
// one, which the truncation tests rely on.
std::vector<uint8_t> Pattern(size_t size, uint8_t start = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + i * 7);
  return bytes;
}

class FileHandlerTest : public ::testing::Test {
 protected:
  // A closed handler on `name` in the temporary directory.
  void Prepare(TFileHandler& handler, const std::string& name, bool exclusive, bool readOnly = false) {
    handler.SetFileName(dir.File(name));
    handler.SetExclusive(exclusive);
    handler.SetReadOnly(readOnly);
  }

  // Members are built in this order and destroyed in reverse, and handlers are locals of the test
  // bodies, so the engine scope outlives both the directory and the handlers that work in it.
  TEngineScope engine;
  TempDir dir;
};

// ---- Opening, creating and settings -------------------------------------------------------

TEST_F(FileHandlerTest, OpenModesGiveAccessAndSharingAsAsked) {
  // One row per combination of the two flags. The second handler always asks for shared read and
  // write access, so whether it gets in depends on the first handler's exclusive flag and not on
  // its read-only flag.
  struct TCase {
    bool readOnly;
    bool exclusive;
    bool secondOpenAllowed;  // another shared handler may open the file meanwhile
  };
  const TCase cases[] = {{true, true, false}, {true, false, true}, {false, true, false}, {false, false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "readOnly " << c.readOnly << " exclusive " << c.exclusive);
    WriteFileBytes(dir.File("T.DAT"), Pattern(20));
    // Declared inside the loop so that its destructor lets go of the file. A handler kept open
    // from an exclusive row would make the next row's OpenFile fail.
    TFileHandler handler;
    Prepare(handler, "T.DAT", c.exclusive, c.readOnly);
    handler.OpenFile();
    EXPECT_TRUE(handler.IsOpen());
    EXPECT_GT(handler.Handle(), 0);
    EXPECT_FALSE(handler.ReadOnlyByAttribute());
    uint8_t byte = 0xEE;
    EXPECT_EQ(CodeOf([&] { handler.WriteAt(0, &byte, 1); }), c.readOnly ? errWriteFailed : 0);
    uint8_t back = 0;
    handler.ReadAt(0, &back, 1, false);
    // The byte read back proves the outcome of the write: 1 is the first byte of the pattern,
    // still there after a refused write, and 0xEE is the byte just written.
    EXPECT_EQ(back, c.readOnly ? 1 : 0xEE);

    TFileHandler second;
    Prepare(second, "T.DAT", false);
    EXPECT_EQ(CodeOf([&] { second.OpenFile(); }), c.secondOpenAllowed ? 0 : errAccessDenied);
  }
}

TEST_F(FileHandlerTest, ReadOnlyAttributeMakesTheHandlerReadOnly) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string path = dir.File(exclusive ? "E.DAT" : "S.DAT");
    WriteFileBytes(path, Pattern(16));
    // The mode is changed before the handler opens the file. SetReadOnly is not called in this
    // test, so the read-only state seen below comes from the file alone.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TFileHandler handler;
    handler.SetFileName(path);
    handler.SetExclusive(exclusive);
    handler.OpenFile();
    EXPECT_TRUE(handler.ReadOnly());
    EXPECT_TRUE(handler.ReadOnlyByAttribute());
    uint8_t byte = 0;
    EXPECT_EQ(CodeOf([&] { handler.WriteAt(0, &byte, 1); }), errWriteFailed);
    // A write of zero bytes is a truncation, here to 4 bytes, so it has to be refused like any
    // other write. The comparison of the contents at the end would catch a cut.
    EXPECT_EQ(CodeOf([&] { handler.WriteAt(4, nullptr, 0); }), errWriteFailed);
    handler.CloseFile();
    // The read-only state found at opening remains after closing; it is not put back to the
    // setting from before.
    EXPECT_TRUE(handler.ReadOnly());
    EXPECT_EQ(ReadFileBytes(path), Pattern(16));
  }
}

TEST_F(FileHandlerTest, CreateNeedsExclusiveAndCreatesNothingWithout) {
  TFileHandler handler;
  Prepare(handler, "NEW.DAT", false);
  // The refusal has to come before anything touches the directory, which is why the test also
  // checks that no file appeared and that the handler stayed closed.
  EXPECT_EQ(CodeOf([&] { handler.CreateFile(); }), errNeedExclusive);
  EXPECT_FALSE(handler.FileExists());
  EXPECT_FALSE(handler.IsOpen());

  handler.SetExclusive(true);
  handler.CreateFile();
  EXPECT_TRUE(handler.IsOpen());
  EXPECT_EQ(handler.GetFileSize(), 0);
  // Creating through a handler that is already open is refused as well, even though this handler
  // itself is the one holding the file.
  EXPECT_EQ(CodeOf([&] { handler.CreateFile(); }), errFileInUse);
}

TEST_F(FileHandlerTest, CreateEmptiesAnExistingFile) {
  WriteFileBytes(dir.File("OLD.DAT"), Pattern(300));
  TFileHandler handler;
  Prepare(handler, "OLD.DAT", true);
  handler.CreateFile();
  EXPECT_EQ(handler.GetFileSize(), 0);
}

TEST_F(FileHandlerTest, OpenOnAnOpenHandlerDoesNothing) {
  WriteFileBytes(dir.File("T.DAT"), Pattern(10));
  TFileHandler handler;
  Prepare(handler, "T.DAT", false);
  handler.OpenFile();
  // The position is moved off zero first. If the second OpenFile really reopened the file, the
  // position would start over and the last check would not find 5.
  handler.Seek(5, 0);
  int32_t handle = handler.Handle();
  handler.OpenFile();
  EXPECT_EQ(handler.Handle(), handle);
  EXPECT_EQ(handler.Seek(0, 1), 5);
}

TEST_F(FileHandlerTest, SettingsChangeOnlyWhileClosed) {
  WriteFileBytes(dir.File("T.DAT"), Pattern(10));
  TFileHandler handler;
  Prepare(handler, "T.DAT", false);
  handler.OpenFile();
  const std::string name = handler.FileName();
  handler.SetFileName(name);  // the same name is no change
  // Setting a value the handler already has is accepted while open, so these calls must not throw.
  // The table below holds real changes, which are refused.
  handler.SetExclusive(false);
  handler.SetInMemory(false);
  handler.SetReadOnly(false);

  struct TCase {
    const char* what;
    std::function<void()> change;
  };
  const TCase cases[] = {
      {"name", [&] { handler.SetFileName(dir.File("OTHER.DAT")); }},
      {"exclusive", [&] { handler.SetExclusive(true); }},
      {"in memory", [&] { handler.SetInMemory(true); }},
      {"read only", [&] { handler.SetReadOnly(true); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.change), errFileInUse);
    // Besides the code, the error context must carry the handler's current file name and not the
    // name that was asked for.
    EXPECT_EQ(GetErrorContextText(1), name);
  }
  // Write-through behaves differently from the four settings above: while the file is open the
  // call raises no error and simply has no effect.
  handler.SetWriteThrough(true);
  EXPECT_FALSE(handler.WriteThrough());
  EXPECT_EQ(handler.FileName(), name);
  EXPECT_FALSE(handler.Exclusive());
}

TEST_F(FileHandlerTest, WriteThroughFollowsTheLastSettingWhileClosed) {
  TFileHandler handler;
  handler.SetWriteThrough(true);
  handler.SetWriteThrough(false);
  EXPECT_FALSE(handler.WriteThrough());
  handler.SetWriteThrough(true);
  Prepare(handler, "W.DAT", true);
  handler.CreateFile();
  EXPECT_TRUE(handler.WriteThrough());
  handler.WriteBuffer("abc", 3);
  // The size is read through the file system while the handler is still open, so the three bytes
  // must have left the handler by the time FlushFile returns.
  handler.FlushFile();
  EXPECT_EQ(ReadFileBytes(dir.File("W.DAT")).size(), 3u);
}

TEST_F(FileHandlerTest, OpenFailuresNameTheFile) {
  TFileHandler missing;
  Prepare(missing, "NOPE.DAT", false);
  try {
    missing.OpenFile();
    FAIL() << "opened a missing file";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), errInvalidPath);
    EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 11010 Invalid path or file name for data file " +
                                         dir.File("NOPE.DAT"));
  }
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Handle(), 0);

  std::string loop = dir.File("LOOP.DAT");
  // A link pointing at itself makes the system's open fail with ELOOP. It stands for system errors
  // that have no engine code of their own and are reported as errOSError with the system's number
  // in the text.
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  TFileHandler looping;
  looping.SetFileName(loop);
  try {
    looping.OpenFile();
    FAIL() << "opened a symbolic link to itself";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.Code(), errOSError);
    EXPECT_EQ(e.Errors.front().ErrorMessage,
              "An unknown operating system error #" + std::to_string(ELOOP) + " occurred with data file " + loop);
  }
}

// ---- Names ----------------------------------------------------------------------------------

TEST_F(FileHandlerTest, ExactNameMissingFindsTheFileWithoutRegardToCase) {
  WriteFileBytes(dir.File("Bookmark.DAT"), Pattern(8));
  TFileHandler handler;
  Prepare(handler, "bookmark.dat", false);
  EXPECT_TRUE(handler.FileExists());
  handler.OpenFile();
  // Opening replaces the name that was set with the spelling found in the directory, so later
  // calls on this handler use the real file name.
  EXPECT_EQ(handler.FileName(), dir.File("Bookmark.DAT"));
  EXPECT_EQ(handler.GetFileSize(), 8);
  handler.CloseFile();

  WriteFileBytes(dir.File("bookmark.dat"), Pattern(3));
  // Both spellings exist by now, so the exact one must win. The next two lines show that a name
  // without any match, or in a directory that does not exist, comes back unchanged rather than
  // raising an error.
  EXPECT_EQ(ResolveFileNameCase(dir.File("bookmark.dat")), dir.File("bookmark.dat"));
  EXPECT_EQ(ResolveFileNameCase(dir.File("none.dat")), dir.File("none.dat"));
  EXPECT_EQ(ResolveFileNameCase(dir.File("no-dir/x.dat")), dir.File("no-dir/x.dat"));
}

// ---- Bytes and length known while certain ----------------------------------------------

// The bytes the journal would save for `count` bytes at `offset`, and whether they came from
// memory.
std::pair<std::vector<uint8_t>, bool> Original(TFileHandler& handler, int64_t offset, int32_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  // The counter is sampled before the call, and a rise during ReadOriginal means the bytes were
  // served from memory. Callers can then check the source and the contents separately.
  const int64_t before = handler.OriginalsFromMemory();
  EXPECT_EQ(handler.ReadOriginal(offset, bytes.data(), count), count);
  return {bytes, handler.OriginalsFromMemory() > before};
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t offset, size_t count) {
  return {bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(offset + count)};
}

// Walks one handler through gaining and losing remembered bytes. The steps depend on each other:
// reads and writes made in one step are what the next step expects to find kept or dropped.
TEST_F(FileHandlerTest, KnownBytesAreTheFilesOwnOrNotUsed) {
  WriteFileBytes(dir.File("K.DAT"), Pattern(1000));
  TFileHandler handler;
  Prepare(handler, "K.DAT", false);
  handler.OpenFile();
  std::vector<uint8_t> buffer(50);
  // Nothing is kept while not certain.
  handler.ReadAt(100, buffer.data(), 50, false);
  EXPECT_FALSE(Original(handler, 100, 50).second);
  handler.SetCertain(true, true);
  handler.ReadAt(100, buffer.data(), 50, false);
  auto [original, fromMemory] = Original(handler, 100, 10);
  EXPECT_TRUE(fromMemory);
  EXPECT_EQ(original, Slice(Pattern(1000), 100, 10));
  // A write drops what it covers and keeps its own bytes.
  const std::vector<uint8_t> written{'X', 'Y', 'Z'};
  handler.WriteAt(120, written.data(), 3);
  // The range 110 to 129 straddles the write at 120 to 122. The bytes remembered from the read of
  // 100 to 149 no longer serve it, so it comes from the file, and the next line checks that it
  // includes the new XYZ.
  EXPECT_FALSE(Original(handler, 110, 20).second);
  EXPECT_EQ(Original(handler, 110, 20).first, Slice(ReadFileBytes(dir.File("K.DAT")), 110, 20));
  std::tie(original, fromMemory) = Original(handler, 120, 3);
  EXPECT_TRUE(fromMemory);
  EXPECT_EQ(original, written);
  // A read that finds other bytes than the ones kept (another user wrote) drops them all.
  handler.ReadAt(300, buffer.data(), 20, false);
  {
    // A separate descriptor changes the file behind the handler's back. Bytes 305 to 309 lie
    // inside the remembered range 300 to 319, so repeating that read reveals the difference.
    int fd = open(dir.File("K.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "other", 5, 305), 5);
    close(fd);
  }
  handler.ReadAt(300, buffer.data(), 20, false);
  // The bytes at 120 were not touched by the outside write. They are dropped all the same, because
  // one mismatch shows that the handler's certainty about the file was wrong.
  EXPECT_FALSE(Original(handler, 120, 3).second);
  EXPECT_FALSE(Original(handler, 300, 20).second);
  // A failed write drops them all too, and with them the length.
  handler.ReadAt(500, buffer.data(), 20, false);
  // Confirms that remembering works again after the drop. Without this check the later expectation
  // that the failed write empties the store could pass for the wrong reason.
  EXPECT_TRUE(Original(handler, 500, 20).second);
  ArmFileFault({TFileFaultKind::kWrite, 1, EIO, true});
  EXPECT_EQ(CodeOf([&] { handler.WriteAt(700, written.data(), 3); }), errWriteFailed);
  DisarmFileFault();
  EXPECT_FALSE(Original(handler, 500, 20).second);
  std::tie(original, fromMemory) = Original(handler, 700, 3);
  // The file itself is the reference here and not the pattern, since a failed write may have left
  // some of its bytes behind.
  EXPECT_EQ(original, Slice(ReadFileBytes(dir.File("K.DAT")), 700, 3));
  // The length follows this handler's writes and cuts while certain.
  const int64_t lengths = handler.LengthsFromMemory();
  // The failed write made the handler forget the length, so this call goes to the file and does
  // not raise the counter. The next two, 1203 after the write at 1200 and 900 after the cut, are
  // answered from memory, which gives the difference of 2 checked below.
  EXPECT_EQ(handler.DiskLength(), 1000);
  handler.WriteAt(1200, written.data(), 3);
  EXPECT_EQ(handler.DiskLength(), 1203);
  handler.Seek(900, 0);
  handler.WriteBuffer(nullptr, 0);
  EXPECT_EQ(handler.DiskLength(), 900);
  EXPECT_EQ(handler.LengthsFromMemory() - lengths, 2);
  EXPECT_EQ(ReadFileBytes(dir.File("K.DAT")).size(), 900u);
  // Turning certainty off forgets the length; the bytes stay until the file changes.
  handler.ReadAt(10, buffer.data(), 20, false);
  handler.SetCertain(false, false);
  EXPECT_TRUE(Original(handler, 10, 20).second);
  // Still 900, but read from the file now that certainty is off, so the counter difference stays
  // at 2.
  EXPECT_EQ(handler.DiskLength(), 900);
  EXPECT_EQ(handler.LengthsFromMemory() - lengths, 2);
  handler.ForgetKnownBytes();
  EXPECT_FALSE(Original(handler, 10, 20).second);
  handler.CloseFile();
}

// A journal written with zlib's CRC-32, as every version of the engine wrote it, is rolled
// back.
TEST_F(FileHandlerTest, AJournalSummedByZlibIsRolledBack) {
  const std::vector<uint8_t> before = Pattern(300);
  std::vector<uint8_t> after = before;
  for (size_t i = 40; i < 80; ++i) after[i] = 0xEE;
  after.resize(400, 0xAB);  // the change also made the file longer
  WriteFileBytes(dir.File("J.DAT"), after);
  auto crc = [](uint32_t start, const uint8_t* bytes, size_t count) {
    return static_cast<uint32_t>(crc32(start, bytes, static_cast<uInt>(count)));
  };
  std::vector<uint8_t> journal(TRollbackJournal::kHeaderSize, 0);
  const char magic[8] = {'T', 'A', 'R', 'N', 'J', 'N', 'L', 1};
  std::copy(magic, magic + 8, journal.begin());
  // Stores the low byte first whatever the machine's byte order is: 300, which is 0x012C, becomes
  // 2C 01 00 00.
  auto put32 = [](uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto put64 = [&](uint8_t* at, int64_t value) {
    put32(at, static_cast<uint32_t>(value));
    // The value goes through uint64_t before the shift so that a negative number is split as plain
    // bits; -1 becomes eight bytes of 0xFF.
    put32(at + 4, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
  };
  put32(&journal[8], 1);
  put32(&journal[12], 77);
  // The length of the data file before the change. Restoring has to cut the 400-byte file back to
  // these 300 bytes.
  put64(&journal[16], 300);
  put64(&journal[24], -1);
  put64(&journal[32], -1);
  // Sums the 40 bytes in front of it, so it has to be computed after those fields are filled in.
  put32(&journal[40], crc(0, journal.data(), 40));
  std::vector<uint8_t> entry(TRollbackJournal::kEntryHeaderSize, 0);
  put32(&entry[0], 0);
  put32(&entry[4], 40);
  put64(&entry[8], 40);
  // The same 77 as in the header. An entry carrying another number does not belong to the change
  // the header describes.
  put32(&entry[20], 77);
  entry.insert(entry.end(), before.begin() + 40, before.begin() + 80);
  // The sum runs over the first 16 bytes of the entry and then over the 40 saved bytes, passing
  // the first result as the start of the second call. It skips its own field and the 77 behind it,
  // and it must come after the saved bytes are appended.
  put32(&entry[16], crc(crc(0, entry.data(), 16), entry.data() + TRollbackJournal::kEntryHeaderSize, 40));
  journal.insert(journal.end(), entry.begin(), entry.end());
  WriteFileBytes(dir.File("J.JNL"), journal);
  // Checked before restoring, because a journal that is not recognised would leave the file alone
  // and the later comparisons would say less about the cause.
  ASSERT_TRUE(TRollbackJournal::Pending(dir.File("J.JNL")));
  TRollbackJournal::Restore(dir.File("J.JNL"), {dir.File("J.DAT"), "", ""}, false, true);
  std::vector<uint8_t> restored = ReadFileBytes(dir.File("J.DAT"));
  ASSERT_EQ(restored.size(), before.size());
  // The rollback moves the change counter (the first four bytes) on.
  EXPECT_EQ(Slice(restored, 4, 296), Slice(before, 4, 296));
  EXPECT_FALSE(std::filesystem::exists(dir.File("J.JNL")));
}

TEST(ForceExtensionTest, ReplacesTheExtensionOfTheFilePartOnly) {
  struct TCase {
    const char* name;
    const char* expected;
  };
  // The rows cover a name without extension, one with it, surrounding blanks that are trimmed, a
  // dot in a directory name that is not an extension, several dots of which the last one counts,
  // and an empty name.
  const TCase cases[] = {
      {"/data/Items", "/data/Items.IDX"},         {"/data/Items.DAT", "/data/Items.IDX"},
      {"  /data/Items.dat  ", "/data/Items.IDX"}, {"/data.v2/Items", "/data.v2/Items.IDX"},
      {"Items.old.DAT", "Items.old.IDX"},         {"", ".IDX"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ForceExtension(c.name, ".IDX"), c.expected) << c.name;
}

TEST_F(FileHandlerTest, RenameNeverReplacesAnotherFile) {
  WriteFileBytes(dir.File("A.DAT"), Pattern(5));
  WriteFileBytes(dir.File("B.DAT"), Pattern(9));
  TFileHandler handler;
  Prepare(handler, "A.DAT", false);
  // Plain POSIX rename would silently replace the target. The handler reports an error instead,
  // and both B.DAT and the handler's own name must be unchanged afterwards.
  EXPECT_EQ(CodeOf([&] { handler.RenameFile(dir.File("B.DAT")); }), errOSError);
  EXPECT_EQ(ReadFileBytes(dir.File("B.DAT")), Pattern(9));
  EXPECT_EQ(handler.FileName(), dir.File("A.DAT"));

  handler.RenameFile(dir.File("C.DAT"));
  // A successful rename also changes the handler's name, so the open and the delete below act on
  // C.DAT.
  EXPECT_EQ(handler.FileName(), dir.File("C.DAT"));
  EXPECT_EQ(ReadFileBytes(dir.File("C.DAT")), Pattern(5));

  handler.OpenFile();
  EXPECT_EQ(CodeOf([&] { handler.RenameFile(dir.File("D.DAT")); }), errFileInUse);
  EXPECT_EQ(CodeOf([&] { handler.DeleteFile(); }), errFileInUse);
  handler.CloseFile();
  handler.DeleteFile();
  EXPECT_FALSE(handler.FileExists());
  EXPECT_EQ(CodeOf([&] { handler.DeleteFile(); }), errCannotDelete);
}

// ---- Reading and writing, on disk and in memory ---------------------------------------------

class FileHandlerModeTest : public FileHandlerTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool InMemory() const { return GetParam(); }

  // Creates `name` with `bytes` through a handler of the mode under test.
  void MakeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    TFileHandler maker;
    Prepare(maker, name, true);
    maker.SetInMemory(InMemory());
    maker.CreateFile();
    // An empty file skips the write, since a zero-byte write means truncation and not "nothing to
    // do". Creating the file has already left it empty.
    if (!bytes.empty()) maker.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    maker.CloseFile();
  }

  // Opens the file shared through a fresh handler, so it fails while another handler holds the
  // file exclusively. Short reads are not allowed, so a file that gives fewer bytes than its
  // reported size raises an error instead of returning padding.
  std::vector<uint8_t> Contents(const std::string& name) {
    TFileHandler reader;
    Prepare(reader, name, false);
    reader.SetInMemory(InMemory());
    reader.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(reader.GetFileSize()));
    reader.ReadAt(0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
    return bytes;
  }

  void Open(TFileHandler& handler, const std::string& name, bool exclusive) {
    Prepare(handler, name, exclusive);
    handler.SetInMemory(InMemory());
    handler.OpenFile();
  }
};

TEST_P(FileHandlerModeTest, ShortReadIsAnErrorUnlessAllowed) {
  MakeFile("T.DAT", Pattern(100));
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(handler.ReadAt(0, buffer.data(), 512, true), 100);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 100), Pattern(100));
  EXPECT_EQ(CodeOf([&] { handler.ReadAt(0, buffer.data(), 512, false); }), errReadFailed);
  // Reading exactly at the end gives 0 bytes without an error when short reads are allowed. The
  // next line reads 40 to 99, which just fits, so it succeeds even when they are not.
  EXPECT_EQ(handler.ReadAt(100, buffer.data(), 1, true), 0);
  EXPECT_EQ(handler.ReadAt(40, buffer.data(), 60, false), 60);
}

TEST_P(FileHandlerModeTest, WriteOfZeroBytesTruncatesAtThePosition) {
  MakeFile("T.DAT", Pattern(100));
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  // The null pointer is acceptable because no byte is read from it. The first 10 bytes of
  // Pattern(100) are Pattern(10), which is what must remain.
  handler.WriteAt(10, nullptr, 0);
  EXPECT_EQ(handler.GetFileSize(), 10);
  handler.CloseFile();
  EXPECT_EQ(Contents("T.DAT"), Pattern(10));
}

// Runs of pieces land where they belong, the file grows by the last one, and the position
// follows it.
TEST_P(FileHandlerModeTest, WriteRunsPutsEveryPieceInPlace) {
  MakeFile("T.DAT", Pattern(100));
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  const std::vector<uint8_t> a(10, 0xAA), b(5, 0xBB), c(20, 0xCC);
  // The pieces of a run lie back to back: a fills 10 to 19 and b 20 to 29. The run at 50 has no
  // pieces and must leave the file alone, not cut it there as a zero-byte write would. The last
  // run covers 90 to 109, hence a length of 110.
  handler.WriteRuns({{10, {a, b}}, {50, {}}, {90, {c}}});
  EXPECT_EQ(handler.Seek(0, 1), 110);
  handler.CloseFile();
  std::vector<uint8_t> expected = Pattern(100);
  expected.resize(110);
  std::copy(a.begin(), a.end(), expected.begin() + 10);
  std::copy(b.begin(), b.end(), expected.begin() + 20);
  std::copy(c.begin(), c.end(), expected.begin() + 90);
  EXPECT_EQ(Contents("T.DAT"), expected);
}

TEST_P(FileHandlerModeTest, WritesGrowTheFileAndSeekFollowsTheOrigins) {
  MakeFile("T.DAT", {});
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  handler.WriteAt(0, "abcdef", 6);
  EXPECT_EQ(handler.Seek(0, 1), 6);
  EXPECT_EQ(handler.Seek(-2, 1), 4);
  // The seek went back to offset 4, so XYZ replaces "ef" and adds one byte: 4 + 3 gives a length
  // of 7. The zeroed eighth byte of the text buffer ends the string for the comparison.
  handler.WriteBuffer("XYZ", 3);
  EXPECT_EQ(handler.GetFileSize(), 7);
  EXPECT_EQ(handler.Seek(0, 0), 0);
  char text[8] = {};
  handler.ReadBuffer(text, 7, false);
  EXPECT_STREQ(text, "abcdXYZ");
}

TEST_P(FileHandlerModeTest, CopyFromFileOverwritesWithoutShortening) {
  MakeFile("SRC.DAT", Pattern(10, 200));
  MakeFile("T.DAT", Pattern(100));
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  // Ten source bytes go over the first ten of a 100-byte file, and the other 90 must stay. The
  // opposite direction, CopyToFile, does replace its target as a whole.
  handler.CopyFromFile(dir.File("SRC.DAT"));
  handler.CloseFile();
  std::vector<uint8_t> expected = Pattern(100);
  std::copy_n(Pattern(10, 200).begin(), 10, expected.begin());
  EXPECT_EQ(Contents("T.DAT"), expected);
}

TEST_P(FileHandlerModeTest, CopyToFileCopiesEveryChunkAndReplacesTheTarget) {
  // The sizes probe nothing at all, one byte short of 64 KiB, exactly 64 KiB, and two such blocks
  // plus 18928 bytes. The target starts with 200000 bytes, longer than each source, so a tail that
  // was not cut off would show in the comparison.
  for (size_t size : {size_t{0}, size_t{65535}, size_t{65536}, size_t{150000}}) {
    SCOPED_TRACE(size);
    MakeFile("SRC.DAT", Pattern(size));
    MakeFile("DST.DAT", Pattern(200000, 9));
    TFileHandler handler;
    Open(handler, "SRC.DAT", false);
    handler.CopyToFile(dir.File("DST.DAT"));
    // Copying moves the handler's own position to the end of the source; callers that need the old
    // position have to seek back.
    EXPECT_EQ(handler.Seek(0, 1), static_cast<int32_t>(size));
    handler.CloseFile();
    EXPECT_EQ(Contents("DST.DAT"), Pattern(size));
  }
}

TEST_P(FileHandlerModeTest, CopiesNeedTheFileOpen) {
  MakeFile("SRC.DAT", Pattern(10));
  TFileHandler handler;
  Prepare(handler, "SRC.DAT", false);
  handler.SetInMemory(InMemory());
  // On a closed handler both copies return without an error and without any effect. The last check
  // shows that the target was not even created.
  handler.CopyToFile(dir.File("DST.DAT"));
  handler.CopyFromFile(dir.File("SRC.DAT"));
  handler.SetFileName(dir.File("DST.DAT"));
  EXPECT_FALSE(handler.FileExists());
}

TEST_P(FileHandlerModeTest, CopyFromAMissingFileFails) {
  MakeFile("T.DAT", Pattern(10));
  TFileHandler handler;
  Open(handler, "T.DAT", false);
  EXPECT_EQ(CodeOf([&] { handler.CopyFromFile(dir.File("NONE.DAT")); }), errInvalidPath);
  // The error names the source that could not be opened, not the handler's own file, so the
  // message points at the right path.
  EXPECT_EQ(GetErrorContextText(1), dir.File("NONE.DAT"));
  handler.CloseFile();
  EXPECT_EQ(Contents("T.DAT"), Pattern(10));
}

TEST_P(FileHandlerModeTest, SharingBetweenTwoHandlers) {
  struct TCase {
    bool firstExclusive;
    bool secondExclusive;
    uint16_t expected;
  };
  // Two openers get along only when both ask for shared access. In the refused rows the second
  // handler must also report itself closed.
  const TCase cases[] = {
      {false, false, 0}, {false, true, errAccessDenied}, {true, false, errAccessDenied}, {true, true, errAccessDenied}};
  MakeFile("T.DAT", Pattern(10));
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstExclusive << " then " << c.secondExclusive);
    TFileHandler first;
    Open(first, "T.DAT", c.firstExclusive);
    TFileHandler second;
    EXPECT_EQ(CodeOf([&] { Open(second, "T.DAT", c.secondExclusive); }), c.expected);
    EXPECT_EQ(second.IsOpen(), c.expected == 0);
  }
}

TEST_P(FileHandlerModeTest, CreateWhileAnotherHandlerHasTheFileOpenLeavesItIntact) {
  MakeFile("T.DAT", Pattern(50));
  TFileHandler reader;
  Open(reader, "T.DAT", false);
  TFileHandler creator;
  Prepare(creator, "T.DAT", true);
  creator.SetInMemory(InMemory());
  // The file must be won before it is emptied. The reader still sees 50 bytes, where emptying
  // first would have destroyed the data of a handler in use.
  EXPECT_EQ(CodeOf([&] { creator.CreateFile(); }), errAccessDenied);
  EXPECT_EQ(reader.GetFileSize(), 50);
}

TEST_P(FileHandlerModeTest, ByteRangeLocksConflictBetweenHandlers) {
  MakeFile("T.DAT", Pattern(10));
  TFileHandler first;
  Open(first, "T.DAT", false);
  TFileHandler second;
  Open(second, "T.DAT", false);
  ASSERT_TRUE(first.LockRange(100, 10, true));
  // The first handler holds 100 to 109. The range 105 to 200 overlaps it, and 50 to 100 touches it
  // by a single byte, so both are refused. The range 110 to 120 starts right behind it and is
  // granted.
  EXPECT_FALSE(second.LockRange(105, 96, true));
  EXPECT_FALSE(second.LockRange(50, 51, true));
  EXPECT_TRUE(second.LockRange(110, 11, true));
  // A handler cannot release a lock that belongs to another one, and the owner's lock must survive
  // the attempt, as its own unlock on the next line shows.
  EXPECT_FALSE(second.LockRange(100, 5, false));
  EXPECT_TRUE(first.LockRange(100, 10, false));
  EXPECT_TRUE(second.LockRange(100, 10, true));

  first.CloseFile();
  second.CloseFile();
  Open(first, "T.DAT", false);
  // The 21 bytes from 100 to 120 cover both ranges the second handler held when it closed, so one
  // leftover lock would be enough to refuse this.
  EXPECT_TRUE(first.LockRange(100, 21, true)) << "closing drops a handler's locks";
}

TEST_P(FileHandlerModeTest, ExclusiveHandlersLockWithoutTakingLocks) {
  MakeFile("T.DAT", Pattern(10));
  TFileHandler handler;
  Open(handler, "T.DAT", true);
  // With the file held exclusively nobody else can open it, so lock calls just report success.
  // Locking the same byte twice and unlocking a range that was not locked both succeed here, while
  // a shared handler refuses them.
  EXPECT_TRUE(handler.LockRange(0x7FFFFFFF, 1, true));
  EXPECT_TRUE(handler.LockRange(0x7FFFFFFF, 1, true));
  EXPECT_TRUE(handler.LockRange(5, 1, false));
  EXPECT_TRUE(handler.LockForWrite());
  EXPECT_TRUE(handler.LockForRead());
  EXPECT_TRUE(handler.UnlockForRead());
  EXPECT_TRUE(handler.UnlockForWrite());
}

TEST_P(FileHandlerModeTest, WriterWaitsForEveryReader) {
  MakeFile("T.DAT", Pattern(10));
  TTestHandler readerA;
  TTestHandler readerB;
  TTestHandler writer;
  Open(readerA, "T.DAT", false);
  Open(readerB, "T.DAT", false);
  Open(writer, "T.DAT", false);
  for (auto* h : {&readerA, &readerB, &writer}) h->SetLockRetryRule(3, 1);

  ASSERT_TRUE(readerA.LockForRead());
  ASSERT_TRUE(readerB.LockForRead());
  // Read locks are not counted. Reader A locks twice but unlocks once, and the writer gets in as
  // soon as reader B has let go too.
  EXPECT_TRUE(readerA.LockForRead()) << "a held read lock succeeds again";
  EXPECT_FALSE(writer.LockForWrite());
  // A refused write lock must leave no trace in the handler, or it would later believe it may
  // write.
  EXPECT_FALSE(writer.HoldsWriteLock());
  EXPECT_TRUE(readerA.UnlockForRead());
  EXPECT_FALSE(writer.LockForWrite());
  EXPECT_TRUE(readerB.UnlockForRead());
  EXPECT_TRUE(writer.LockForWrite());
  EXPECT_TRUE(writer.HoldsWriteLock());
  EXPECT_FALSE(readerA.LockForRead());
  EXPECT_FALSE(readerA.HoldsReadLock());
  EXPECT_TRUE(writer.UnlockForWrite());
  EXPECT_TRUE(readerA.LockForRead());
}

TEST_P(FileHandlerModeTest, DeleteAndRenameFollowTheMode) {
  MakeFile("A.DAT", Pattern(4));
  TFileHandler handler;
  Prepare(handler, "A.DAT", false);
  handler.SetInMemory(InMemory());
  EXPECT_TRUE(handler.FileExists());
  handler.RenameFile(dir.File("B.DAT"));
  EXPECT_EQ(Contents("B.DAT"), Pattern(4));
  handler.DeleteFile();
  EXPECT_FALSE(handler.FileExists());
  EXPECT_EQ(CodeOf([&] { handler.DeleteFile(); }), errCannotDelete);
}

// Pieces of memory gathered into, or scattered from, one region of the file: empty pieces
// and a region past the end included.
TEST_P(FileHandlerModeTest, VectoredReadsAndWritesMoveOneRegion) {
  MakeFile("V.DAT", Pattern(100));
  TFileHandler handler;
  Open(handler, "V.DAT", true);
  std::vector<uint8_t> a = Pattern(3, 200), b = Pattern(20, 50);
  std::vector<iovec> pieces{{a.data(), a.size()}, {nullptr, 0}, {b.data(), b.size()}};
  handler.WriteVector(90, pieces);  // grows the file to 113 bytes
  EXPECT_EQ(handler.Seek(0, 1), 113);
  std::vector<uint8_t> expected = Pattern(100);
  expected.resize(90);
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  std::vector<uint8_t> x(5), y(200);
  std::vector<iovec> into{{x.data(), x.size()}, {y.data(), y.size()}};
  EXPECT_EQ(handler.ReadVector(10, into, true), 103);
  EXPECT_EQ(std::vector<uint8_t>(x.begin(), x.end()), std::vector<uint8_t>(expected.begin() + 10, expected.begin() + 15));
  EXPECT_EQ(std::vector<uint8_t>(y.begin(), y.begin() + 98), std::vector<uint8_t>(expected.begin() + 15, expected.end()));
  EXPECT_EQ(CodeOf([&] { handler.ReadVector(10, into, false); }), errReadFailed);
  handler.CloseFile();
  EXPECT_EQ(Contents("V.DAT"), expected);
}

// For fault injection a vectored call is one read or write, failing or going in part as a
// whole; the journal saves the whole region it overwrites.
TEST_F(FileHandlerTest, VectoredCallsAreOneOperationForFaultsAndTheJournal) {
  WriteFileBytes(dir.File("F.DAT"), Pattern(64));
  TFileHandler handler;
  Prepare(handler, "F.DAT", true);
  handler.OpenFile();
  std::vector<uint8_t> a(10, 0xAA), b(30, 0xBB);
  std::vector<iovec> pieces{{a.data(), a.size()}, {b.data(), b.size()}};

  TFileFault fail;
  fail.Kind = TFileFaultKind::kWrite;
  ArmFileFault(fail);
  EXPECT_EQ(CodeOf([&] { handler.WriteVector(4, pieces); }), errWriteFailed);
  EXPECT_EQ(FileFaultCount(TFileFaultKind::kWrite), 1);
  EXPECT_EQ(ReadFileBytes(dir.File("F.DAT")), Pattern(64));

  TFileFault half = fail;
  half.ShortWrite = true;
  ArmFileFault(half);
  EXPECT_EQ(CodeOf([&] { handler.WriteVector(4, pieces); }), errWriteFailed);
  std::vector<uint8_t> expected = Pattern(64);
  // Half of the 40 bytes reach the file: all 10 of the first piece at 4 to 13, then 10 of the
  // second at 14 to 23. The cut falls in the middle of a piece, showing that the halving applies
  // to the whole call and not to each piece.
  std::fill(expected.begin() + 4, expected.begin() + 14, 0xAA);
  std::fill(expected.begin() + 14, expected.begin() + 24, 0xBB);
  EXPECT_EQ(ReadFileBytes(dir.File("F.DAT")), expected);

  TFileFault readFault;
  readFault.Kind = TFileFaultKind::kRead;
  ArmFileFault(readFault);
  EXPECT_EQ(CodeOf([&] { handler.ReadVector(0, pieces, true); }), errReadFailed);
  EXPECT_EQ(FileFaultCount(TFileFaultKind::kRead), 1);
  DisarmFileFault();

  // The journal's rollback puts back every byte of the region, and cuts what grew.
  WriteFileBytes(dir.File("F.DAT"), Pattern(64));
  TRollbackJournal journal;
  journal.SetPath(dir.File("F.JNL"));
  journal.SetFile(2, &handler);  // as the BLOB file: a rollback moves the data file's counter
  handler.SetJournal(&journal, 2);
  // Writes 50 to 89 in a 64-byte file. Bytes 50 to 63 existed and have to be put back, while 64 to
  // 89 are new and have to be cut off.
  handler.WriteVector(50, pieces);
  EXPECT_EQ(ReadFileBytes(dir.File("F.DAT")).size(), 90u);
  journal.Rollback();
  // The journal is declared after the handler and so is destroyed first. Clearing the pointer
  // keeps the handler from holding on to a journal that is gone.
  handler.SetJournal(nullptr, 2);
  EXPECT_EQ(ReadFileBytes(dir.File("F.DAT")), Pattern(64));
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileHandlerModeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InMemory" : "OnDisk"; });

TEST_F(FileHandlerTest, InMemoryFilesStayOutOfTheDirectory) {
  TFileHandler handler;
  Prepare(handler, "MEM.DAT", true);
  handler.SetInMemory(true);
  handler.CreateFile();
  handler.WriteBuffer("data", 4);
  handler.CloseFile();
  // The contents belong to the engine's memory files and not to the handler, so the file still
  // exists after closing. Switching the closed handler back to disk makes the same name refer to a
  // file that is not there.
  EXPECT_TRUE(handler.FileExists());
  struct stat info;
  EXPECT_NE(stat(dir.File("MEM.DAT").c_str(), &info), 0);
  handler.SetInMemory(false);
  EXPECT_FALSE(handler.FileExists());
}

// Checks locks against the same handler's earlier ones. Ranges cannot be locked twice or released
// in parts, so a caller has to remember exactly what it locked: after locking 100 to 109,
// unlocking 9 bytes from 100 is refused.
TEST_F(FileHandlerTest, OwnLocksFollowTheRulesOfHandleLocks) {
  WriteFileBytes(dir.File("T.DAT"), Pattern(10));
  TFileHandler handler;
  Prepare(handler, "T.DAT", false);
  handler.OpenFile();
  EXPECT_FALSE(handler.LockRange(100, 0, true)) << "an empty range locks nothing";
  EXPECT_FALSE(handler.LockRange(-5, 3, true));
  ASSERT_TRUE(handler.LockRange(100, 10, true));
  EXPECT_FALSE(handler.LockRange(109, 1, true)) << "overlaps a lock of the same handler";
  EXPECT_FALSE(handler.LockRange(100, 9, false)) << "unlock must name the locked range";
  EXPECT_FALSE(handler.LockRange(300, 1, false));
  EXPECT_TRUE(handler.LockRange(100, 10, false));
  EXPECT_TRUE(handler.LockRange(100, 10, true));
}

TEST(SpinWaitTest, ReturnsAfterTheTime) {
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  TFileHandler::SpinWait(5);
  clock_gettime(CLOCK_MONOTONIC, &after);
  // The nanosecond part may be negative when a second boundary is crossed: from 1.998 s to 2.003 s
  // it is 1000 - 995 = 5 ms. The monotonic clock keeps changes of the system time out of the
  // result, and no upper limit is checked because the scheduler may delay the process.
  int64_t elapsedMs = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
  EXPECT_GE(elapsedMs, 5);
}

// ---- Two processes ----------------------------------------------------------------------------

class FileLockProcessTest : public FileHandlerTest {
 protected:
  void SetUp() override { WriteFileBytes(path, Pattern(64)); }

  // The helper receives the path of the shared file as its argument and then waits for commands,
  // so each test decides when the other process opens, locks or closes.
  std::unique_ptr<ChildProcess> StartHelper() {
    return std::make_unique<ChildProcess>(tarntest::BuildProgram("tests/engine/base/base_file_lock_helper"),
                                          std::vector<std::string>{path});
  }

  // Sends one command and waits for its one-line answer, so the other process has finished the
  // step before the test goes on. Without that wait the outcome of the lock checks would depend on
  // timing. A child that ends early yields "no answer", which matches no expected reply.
  static std::string Ask(ChildProcess& child, const std::string& command) {
    child.WriteLine(command);
    std::string answer;
    if (!child.ReadLine(answer)) return "no answer";
    return answer;
  }

  void Open(TTestHandler& handler, bool exclusive) {
    handler.SetFileName(path);
    handler.SetExclusive(exclusive);
    handler.OpenFile();
    handler.SetLockRetryRule(3, 1);
  }

  // The initialiser uses dir, which is built with the base class and therefore ready. SetUp then
  // fills the file before the test body runs.
  std::string path = dir.File("SHARED.IDX");
};

TEST_F(FileLockProcessTest, ByteRangeLocksConflictBetweenProcesses) {
  auto child = StartHelper();
  ASSERT_EQ(Ask(*child, "open shared"), "ok");
  ASSERT_EQ(Ask(*child, "lock 100 10"), "ok");
  TTestHandler handler;
  Open(handler, false);
  EXPECT_FALSE(handler.LockRange(105, 1, true));
  EXPECT_TRUE(handler.LockRange(110, 1, true));
  // The conflict is tested in both directions: the child is refused byte 110, which this handler
  // holds, just as the handler was refused byte 105 inside the child's range.
  EXPECT_EQ(Ask(*child, "lock 110 1"), "refused");
  EXPECT_EQ(Ask(*child, "unlock 100 10"), "ok");
  EXPECT_TRUE(handler.LockRange(100, 10, true));
  EXPECT_EQ(Ask(*child, "lock 100 1"), "refused");
}

TEST_F(FileLockProcessTest, SharingModesConflictBetweenProcesses) {
  auto child = StartHelper();
  ASSERT_EQ(Ask(*child, "open shared"), "ok");
  TTestHandler handler;
  handler.SetFileName(path);
  handler.SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { handler.OpenFile(); }), errAccessDenied);
  EXPECT_EQ(CodeOf([&] { handler.CreateFile(); }), errAccessDenied);
  EXPECT_EQ(ReadFileBytes(path), Pattern(64)) << "a refused create must not empty the file";
  // Falling back to shared access must work while the child still has the file open shared. That
  // also shows that the two refused calls left no exclusive claim behind.
  handler.SetExclusive(false);
  handler.OpenFile();
  handler.CloseFile();
  ASSERT_EQ(Ask(*child, "close"), "ok");

  ASSERT_EQ(Ask(*child, "open exclusive"), "ok");
  EXPECT_EQ(CodeOf([&] { handler.OpenFile(); }), errAccessDenied);
  ASSERT_EQ(Ask(*child, "close"), "ok");
  handler.SetExclusive(true);
  handler.OpenFile();
  // The same refusal seen from the other side: now this handler is the exclusive one, and the
  // child's attempts to open or create the file end in an error.
  EXPECT_EQ(Ask(*child, "open shared"), "error 11013");
  EXPECT_EQ(Ask(*child, "create"), "error 11013");
}

TEST_F(FileLockProcessTest, ReadAndWriteLocksConflictBetweenProcesses) {
  auto child = StartHelper();
  ASSERT_EQ(Ask(*child, "open shared"), "ok");
  ASSERT_EQ(Ask(*child, "retries 3"), "ok");
  ASSERT_EQ(Ask(*child, "readlock"), "ok");
  TTestHandler handler;
  Open(handler, false);
  EXPECT_FALSE(handler.LockForWrite());
  EXPECT_TRUE(handler.LockForRead()) << "readers share the file";
  EXPECT_EQ(Ask(*child, "readunlock"), "ok");
  // A read lock is not upgraded to a write lock. A handler that wants to write has to give up its
  // read lock first, and another writer may get in between, so whatever was read before may be out
  // of date.
  EXPECT_FALSE(handler.LockForWrite()) << "this handler's own read lock is in the way";
  EXPECT_TRUE(handler.UnlockForRead());
  EXPECT_TRUE(handler.LockForWrite());
  EXPECT_EQ(Ask(*child, "readlock"), "refused");
  EXPECT_EQ(Ask(*child, "writelock"), "refused");
  EXPECT_TRUE(handler.UnlockForWrite());
  EXPECT_EQ(Ask(*child, "writelock"), "ok");
  EXPECT_FALSE(handler.LockForRead());
}

TEST_F(FileLockProcessTest, ReadOnlyReaderKeepsWritersOut) {
  auto child = StartHelper();
  ASSERT_EQ(Ask(*child, "open readonly"), "ok");
  ASSERT_EQ(Ask(*child, "retries 3"), "ok");
  ASSERT_EQ(Ask(*child, "readlock"), "ok") << "a read-only opener can take its reader's byte";
  TTestHandler handler;
  Open(handler, false);
  EXPECT_FALSE(handler.LockForWrite());
  EXPECT_TRUE(handler.LockForRead());
  EXPECT_TRUE(handler.UnlockForRead());
  EXPECT_EQ(Ask(*child, "readunlock"), "ok");
  EXPECT_TRUE(handler.LockForWrite());
  // The write lock taken just above must also keep out a reader whose file is open read-only, so
  // the exclusion works both ways for such an opener.
  EXPECT_EQ(Ask(*child, "readlock"), "refused");
}

TEST_F(FileLockProcessTest, LocksVanishWhenTheHolderDies) {
  auto child = StartHelper();
  ASSERT_EQ(Ask(*child, "open shared"), "ok");
  ASSERT_EQ(Ask(*child, "writelock"), "ok");
  // Offset 2147483647 is 0x7FFFFFFF, the largest 32-bit signed value, and the same byte this
  // handler is refused below.
  ASSERT_EQ(Ask(*child, "lock 2147483647 1"), "ok");
  TTestHandler handler;
  Open(handler, false);
  EXPECT_FALSE(handler.LockForRead());
  EXPECT_FALSE(handler.LockRange(0x7FFFFFFF, 1, true));
  // Sent without Ask because a dying child gives no answer. Waiting for it to end matters: the
  // system drops its locks when the process goes, so checking earlier could still find them held.
  child->WriteLine("die");
  child->Wait();
  EXPECT_TRUE(handler.LockForRead());
  EXPECT_TRUE(handler.LockRange(0x7FFFFFFF, 1, true));
  handler.CloseFile();
  handler.SetExclusive(true);
  // An exclusive open succeeds only if the dead child's claim on the file itself is gone too, not
  // just its range locks.
  handler.OpenFile();
  EXPECT_TRUE(handler.IsOpen());
}

// A rollback also moves the data file's change counter (its first four bytes) on by one.
std::vector<uint8_t> WithCounterMoved(std::vector<uint8_t> bytes) {
  // Assembles the counter with the low byte first, so the pattern's 1, 8, 15, 22 becomes 2, 8, 15,
  // 22, and a carry moves on into the next byte. The top byte is cast before its shift because a
  // promoted int could overflow into the sign bit.
  uint32_t counter = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  ++counter;
  for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(counter >> (8 * i));
  return bytes;
}

// A vectored write is one write for fault injection: it fails whole or reaches the file in
// part, raising 9218 either way; the journal saved the original bytes of every run in one
// write before, so rolling back puts the file back byte for byte.
TEST_F(FileHandlerTest, WriteRunsAreJournaledOnceAndFailAsOneWriteEach) {
  struct TCase {
    const char* name;
    int64_t nth;  // the write that fails: 1 the journal's, 2 the first run, 3 the second
    bool shortWrite;
  };
  const std::vector<TCase> cases = {{"journal write fails", 1, false},
                                    {"first run fails", 2, false},
                                    {"first run goes in part", 2, true},
                                    {"second run goes in part", 3, true},
                                    {"nothing fails", 0, false}};
  const std::vector<uint8_t> original = Pattern(300);
  const std::vector<uint8_t> a(40, 0xAA), b(40, 0xBB), c(100, 0xCC);
  for (const TCase& test : cases) {
    WriteFileBytes(dir.File("T.DAT"), original);
    TFileHandler handler;
    Prepare(handler, "T.DAT", false);
    handler.OpenFile();
    TRollbackJournal journal;
    journal.SetPath(dir.File("T.JNL"));
    journal.SetFile(0, &handler);
    handler.SetJournal(&journal, 0);
    TFileFault fault;
    fault.Kind = TFileFaultKind::kWrite;
    // The case without a failure uses a number far beyond the three writes that happen. The fault
    // stays armed and keeps counting writes but does not strike.
    fault.Nth = test.nth > 0 ? test.nth : 1000;
    fault.ShortWrite = test.shortWrite;
    ArmFileFault(fault);
    const uint16_t code = CodeOf([&] { handler.WriteRuns({{20, {a, b}}, {250, {c}}}); });
    const int64_t writes = FileFaultCount(TFileFaultKind::kWrite);
    // Disarmed before the rollback, which has to write to the file itself and must not run into a
    // fault.
    DisarmFileFault();
    if (test.nth == 0) {
      EXPECT_EQ(code, 0) << test.name;
      EXPECT_EQ(writes, 3) << test.name << ": the journal's write and one per run";
      journal.Commit();
      EXPECT_FALSE(TRollbackJournal::Pending(dir.File("T.JNL"))) << test.name;
      // The second run starts at 250 and is 100 bytes long, so the file grows from 300 to 350
      // bytes.
      EXPECT_EQ(ReadFileBytes(dir.File("T.DAT")).size(), 350u) << test.name;
    } else {
      EXPECT_EQ(code, errWriteFailed) << test.name;
      // The count equals the number of the failing write, so nothing more was written after the
      // failure. In particular, when the journal's write fails, neither run is attempted.
      EXPECT_EQ(writes, test.nth) << test.name;
      journal.Rollback();
      // Nothing reached the file when the journal could not be written: nothing to roll back.
      EXPECT_EQ(ReadFileBytes(dir.File("T.DAT")), test.nth == 1 ? original : WithCounterMoved(original))
          << test.name;
    }
    handler.SetJournal(nullptr, 0);
    // The handler lets go of the journal first, then the journal is detached, which removes its
    // file. The check below runs for the failed cases as well as for the committed one.
    journal.Detach();
    handler.CloseFile();
    EXPECT_FALSE(std::filesystem::exists(dir.File("T.JNL"))) << test.name << ": the last user removes it";
  }
}

// A journal file that still holds an older, longer change is reused: the new change's salt
// ends its entries where they end, so rolling back the new change never applies the old
// entries that follow.
TEST_F(FileHandlerTest, AReusedJournalNeverAppliesAnEarlierChangesEntries) {
  const std::vector<uint8_t> original = Pattern(8192);
  WriteFileBytes(dir.File("T.DAT"), original);
  TFileHandler handler;
  Prepare(handler, "T.DAT", false);
  handler.OpenFile();
  TRollbackJournal journal;
  journal.SetPath(dir.File("T.JNL"));
  journal.SetFile(0, &handler);
  handler.SetJournal(&journal, 0);
  // The first change saves many regions; the second only the first of them, of the same size.
  const std::vector<uint8_t> x(100, 0x11), y(100, 0x22);
  // Makes 20 writes, at 0, 400 and so on up to 7600. The second change saves 100 bytes at 0 again,
  // so its entry ends exactly where the old entry for 400 begins, and a reader running on would
  // find a complete old entry there.
  for (int32_t at = 0; at < 8000; at += 400) handler.WriteAt(at, x.data(), 100);
  journal.Commit();
  // Taken between the two changes because this is the state the rollback must return to. Applying
  // the old entries would put the pattern back at 400 and beyond, in place of the committed 0x11
  // bytes.
  std::vector<uint8_t> afterFirst = ReadFileBytes(dir.File("T.DAT"));
  handler.WriteAt(0, y.data(), 100);
  // The writer dies here: its journal stays, and the next user rolls it back.
  handler.SetJournal(nullptr, 0);
  // Gives up the journal without committing or rolling back, so its file stays pending as it would
  // after a crash.
  journal.Abandon();
  ASSERT_TRUE(TRollbackJournal::Pending(dir.File("T.JNL")));
  TRollbackJournal::Restore(dir.File("T.JNL"), {dir.File("T.DAT"), "", ""}, false);
  EXPECT_EQ(ReadFileBytes(dir.File("T.DAT")), WithCounterMoved(afterFirst));
  EXPECT_FALSE(TRollbackJournal::Pending(dir.File("T.JNL")));
  journal.Detach();
  handler.CloseFile();
}

}  // namespace
}  // namespace tarn
