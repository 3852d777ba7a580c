/*
 * Checks how engine error codes become exceptions, message texts and a remembered context. Raised
 * throws through RaiseEngineError and hands the exception back, while the same call records code
 * and names in the current session, where the tests read them again. Tests on the fixture run with
 * the engine started. NotInitializedTest needs it stopped, and the plain mapping and name tests do
 * not start it.
 */
#include "engine/base/engine_error.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "engine/base/engine_session.h"

namespace tarn {
namespace {

// Raises through RaiseEngineError and returns the exception.
ETarnEngineError Raised(uint16_t code, std::string_view file = {}, std::string_view field = {},
                        std::string_view index = {}, std::string_view extra = {}) {
  try {
    RaiseEngineError(code, file, field, index, extra);
  } catch (const ETarnEngineError& e) {
    // Returns a copy, since the caught object ends with this handler.
    return e;
  }
  // FAIL cannot be used here because it returns without a value; the line after it only satisfies
  // the return type.
  ADD_FAILURE() << "RaiseEngineError returned";
  return ETarnEngineError(code);
}

class EngineErrorTest : public ::testing::Test {
 protected:
  // Gives each test a fresh session, so a context left by one test does not reach the next.
  TEngineScope engine;
};

TEST_F(EngineErrorTest, MessagesFillTheirPlaceholders) {
  struct TCase {
    uint16_t code;
    const char* file;
    const char* field;
    const char* index;
    const char* extra;
    const char* message;
  };
  // Each text uses only the names it has places for: the SQL message drops the file and shows just
  // the extra text. The last row has a code without a text of its own and gets the general
  // wording, still with its number and file.
  const TCase cases[] = {
      {errBelowMinimum, "/data/ITEMS.DAT", "Price", "", "",
       "Tarn Engine Error # 9730 The value for the field Price in data file /data/ITEMS.DAT is below the "
       "minimum allowable value"},
      {errInvalidPassword, "/data/ITEMS.DAT", "", "", "",
       "Tarn Engine Error # 10015 Password provided for data file /data/ITEMS.DAT is invalid"},
      {errDuplicateKey, "/data/ITEMS.IDX", "", "ByName", "",
       "Tarn Engine Error # 9729 Duplicate key found in index ByName of data file /data/ITEMS.IDX"},
      {errInvalidIndexField, "T.DAT", "7", "Primary", "",
       "Tarn Engine Error # 10023 Invalid field number 7 specified in index Primary for data file T.DAT"},
      {errSQL, "T.DAT", "", "", "near WHERE", "Tarn Engine Error # 11949 SQL - near WHERE"},
      {errOutOfMemory, "T.DAT", "", "", "",
       "Tarn Engine Error # 11016 There is insufficient operating system memory available for the current "
       "operation"},
      {4321, "/data/X.BLB", "", "", "", "Tarn Engine Error # 4321 Unknown error occurred with data file /data/X.BLB"},
  };
  for (const TCase& c : cases) {
    ETarnEngineError e = Raised(c.code, c.file, c.field, c.index, c.extra);
    EXPECT_EQ(std::string(e.what()), c.message);
    EXPECT_EQ(e.Code(), c.code);
  }
}

// The number prefix belongs to what() alone; the entry in Errors keeps the bare text and holds the
// code separately.
TEST_F(EngineErrorTest, ErrorsListHoldsTheTextWithoutPrefix) {
  ETarnEngineError e = Raised(errRecordLocked, "T.DAT");
  ASSERT_EQ(e.Errors.size(), 1u);
  EXPECT_EQ(e.Errors.front().ErrorCode, errRecordLocked);
  EXPECT_EQ(e.Errors.front().ErrorMessage, "Record in data file T.DAT is in use by another user");
  // Callers may catch the database base class, so the full message has to be readable through it
  // as well.
  const platform::EDatabaseError& asDatabaseError = e;
  EXPECT_EQ(std::string(asDatabaseError.what()), "Tarn Engine Error # 10258 " + e.Errors.front().ErrorMessage);
}

// The fixed words take 55 characters and the name 120, so 175 are cut to 127 and 72 letters of the
// name remain. The limit applies to the text alone; the prefix in what() comes on top.
TEST_F(EngineErrorTest, TextsAreCutAt127Characters) {
  std::string file(120, 'f');
  ETarnEngineError e = Raised(errTooManyOpenFiles, file);
  const std::string& text = e.Errors.front().ErrorMessage;
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text, ("Too many files open while attempting to open data file " + file).substr(0, 127));
  EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 11012 " + text);
}

// Names are cut to 255 characters when they are recorded, here from 300 and from 256, the first
// length that is too long.
TEST_F(EngineErrorTest, NamesAreShortStrings) {
  Raised(errInvalidField, std::string(300, 'a'), std::string(256, 'b'));
  EXPECT_EQ(GetErrorContextText(1).size(), 255u);
  EXPECT_EQ(GetErrorContextText(0).size(), 255u);
}

// Index 0 holds the field, 1 the file and 2 the index name. An index out of range, such as -1,
// gives an empty text instead of an error.
TEST_F(EngineErrorTest, ContextIsReplacedByEveryRaise) {
  Raised(errKeyNotFound, "A.IDX", "Field", "Index");
  EXPECT_EQ(GetLastEngineError(), errKeyNotFound);
  EXPECT_EQ(GetErrorContextText(0), "Field");
  EXPECT_EQ(GetErrorContextText(1), "A.IDX");
  EXPECT_EQ(GetErrorContextText(2), "Index");
  EXPECT_EQ(GetErrorContextText(3), "");
  EXPECT_EQ(GetErrorContextText(-1), "");

  // Only a file is passed this time, so the field and index from the first raise must be gone, not
  // left over beside the new file.
  Raised(errRecordNotFound, "B.DAT");
  EXPECT_EQ(GetLastEngineError(), errRecordNotFound);
  EXPECT_EQ(GetErrorContextText(0), "");
  EXPECT_EQ(GetErrorContextText(2), "");
}

// CheckEngineError returns for 0 and throws for other codes. It borrows the file name from the
// last raise for its message but does not record its own code, so the header error is still the
// last one afterwards.
TEST_F(EngineErrorTest, CheckEngineErrorLeavesTheContext) {
  Raised(errHeaderCorrupt, "H.DAT");
  EXPECT_EQ(CheckEngineError(0), 0);
  try {
    CheckEngineError(errEndOfFile);
    FAIL() << "no exception for a non-zero code";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 8706 End of file encountered in data file H.DAT");
  }
  EXPECT_EQ(GetLastEngineError(), errHeaderCorrupt);
}

TEST_F(EngineErrorTest, OperatingSystemErrorNumberIsRecordedAndShown) {
  EXPECT_EQ(MapOSError(1117), errOSError);
  const TErrorContext& context = GetCurrentFileSession()->ErrorContext;
  EXPECT_EQ(context.OSErrorCode, 1117);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(BuildEngineErrorText(errOSError).rfind("An unknown operating system error #1117", 0), 0u);
}

// Several system errors share one engine code. Zero and numbers without a mapping, such as EIO,
// fall back to errOSError.
TEST(ErrnoMappingTest, MapsEachErrorToItsEngineCode) {
  struct TCase {
    int osError;
    uint16_t code;
  };
  const TCase cases[] = {
      {ENOENT, errInvalidPath},   {ENOTDIR, errInvalidPath},      {EMFILE, errTooManyOpenFiles},
      {ENFILE, errTooManyOpenFiles}, {EACCES, errAccessDenied},   {EPERM, errAccessDenied},
      {EWOULDBLOCK, errAccessDenied}, {EBADF, errInvalidFileHandle}, {ENOMEM, errOutOfMemory},
      {EXDEV, errFileMoved},     {0, errOSError},                 {EIO, errOSError},
  };
  for (const TCase& c : cases) EXPECT_EQ(MapErrnoToEngineCode(c.osError), c.code) << c.osError;
}

// Does not use the fixture, as its member would start the engine. The first assertion guards
// against an earlier test that left it running.
TEST(NotInitializedTest, RaisesWithoutAnySession) {
  ASSERT_FALSE(EngineInitialized());
  // The file name has no place in this message, and without a session there is no context to store
  // it in.
  ETarnEngineError e = Raised(errNotInitialized, "ignored.DAT");
  EXPECT_EQ(std::string(e.what()), "Tarn Engine Error # 10758 Tarn engine not initialized");
  EXPECT_EQ(CurrentFileSessionOrNull(), nullptr);
  try {
    GetCurrentFileSession();
    FAIL() << "a session without the engine";
  } catch (const ETarnEngineError& error) {
    EXPECT_EQ(error.Code(), errNotInitialized);
  }
  // The mapping still works when there is no session to record the system error number in.
  EXPECT_EQ(MapOSError(ENOENT), errInvalidPath);
}

// Even with a session present, this code is raised without touching the context, so the earlier
// error and its file stay readable.
TEST_F(EngineErrorTest, NotInitializedLeavesTheContextAlone) {
  Raised(errFileLocked, "L.DAT");
  Raised(errNotInitialized);
  EXPECT_EQ(GetLastEngineError(), errFileLocked);
  EXPECT_EQ(GetErrorContextText(1), "L.DAT");
}

TEST(EngineErrorNameTest, KnowsTheSymbolicNames) {
  EXPECT_EQ(EngineErrorName(errHeaderCorrupt), "errHeaderCorrupt");
  EXPECT_EQ(EngineErrorName(errNoLanguageDriver), "errNoLanguageDriver");
  // An unknown code gives an empty name rather than an exception.
  EXPECT_EQ(EngineErrorName(1), "");
}

TEST_F(EngineErrorTest, AllocatorGivesZeroFilledBlocks) {
  void* block = EngineGetMem(64);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], 0);
  static_cast<uint8_t*>(block)[0] = 0xAB;
  // The old size is passed along so that the added part, bytes 64 to 127, can be zeroed while the
  // first 64 are kept.
  block = EngineReallocMem(block, 64, 128);
  EXPECT_EQ(static_cast<uint8_t*>(block)[0], 0xAB);
  for (int i = 64; i < 128; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], 0);
  // Sets the caller's pointer to null, which makes the second call below harmless.
  EngineFreeMem(block);
  EXPECT_EQ(block, nullptr);
  EngineFreeMem(block);
  EXPECT_EQ(EngineGetMem(0), nullptr);
}

}  // namespace
}  // namespace tarn
