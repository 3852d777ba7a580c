// Engine errors: every failure inside the engine is a 16-bit code plus an error context
// (file, field, index names) kept in the current engine session, raised as ETarnEngineError.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database_error.h"

namespace tarn {

// Engine error codes. The high byte groups them; 0 means success wherever a code is returned.
enum : uint16_t {
  errNone = 0,
  errBeginningOfFile = 8705,
  errEndOfFile = 8706,
  errKeyNotFound = 8708,
  errRecordNotFound = 8710,
  errEndOfBlob = 8711,
  errHeaderCorrupt = 8961,
  errRecordBuffersCorrupt = 8962,
  errBlobBuffersCorrupt = 8963,
  errIndexBuffersCorrupt = 8965,
  errReadFailed = 9217,
  errWriteFailed = 9218,
  errCannotDelete = 9220,
  errHeaderAccess = 9221,
  errMaxRecordSize = 9477,
  errFileFull = 9479,
  errTooManyFilters = 9482,
  errIndexLimits = 9487,
  errFieldLimits = 9492,
  errTooManyBlobs = 9494,
  errBlobBlockSize = 9498,
  errDuplicateKey = 9729,
  errBelowMinimum = 9730,
  errAboveMaximum = 9731,
  errValueRequired = 9732,
  errInvalidField = 9985,
  errPrimaryIndexExists = 9993,
  errInvalidBlobOffset = 9998,
  errInvalidFieldDef = 10000,
  errInvalidValidityCheck = 10006,
  errIndexNameMissing = 10010,
  errInvalidPassword = 10015,
  errInvalidIndexName = 10022,
  errInvalidIndexField = 10023,
  errInvalidKeySize = 10026,
  errIndexExists = 10027,
  errInvalidBlobLength = 10029,
  errInvalidBlobHandle = 10030,
  errFileInUse = 10031,
  errInvalidFieldName = 10038,
  errInvalidFilterHandle = 10050,
  errInvalidFilter = 10051,
  errCannotRemovePrimary = 10055,
  errFileLocked = 10241,
  errCannotUnlock = 10242,
  errLockFailed = 10249,
  errNeedExclusive = 10253,
  errRecordLocked = 10258,
  errPasswordRequired = 10498,
  errInvalidBlobField = 10753,
  errNotInitialized = 10758,
  errInvalidPath = 11010,
  errTooManyOpenFiles = 11012,
  errAccessDenied = 11013,
  errInvalidFileHandle = 11014,
  errOutOfMemory = 11016,
  errInvalidMemoryFileLength = 11017,
  errDeviceAccessDenied = 11023,
  errFileMoved = 11025,
  errOSError = 11047,
  errSQL = 11949,
  errWrongVersion = 12035,
  errInvalidIndexFieldType = 12292,
  errNoLanguageDriver = 15878,
};

// The error context of one engine session, overwritten by every raised error.
struct TErrorContext {
  uint16_t ErrorCode = 0;
  uint16_t OSErrorCode = 0;
  std::string ErrorFieldName;  // short strings: at most 255 characters each
  std::string ErrorFileName;
  std::string ErrorExtraText;
  std::string ErrorIndexName;

  void Clear() { *this = TErrorContext(); }
};

class ETarnEngineError;

// One entry of ETarnEngineError::Errors: the code and the text without the prefix.
struct TTarnError {
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
};

// The exception of every engine failure. Message: "Tarn Engine Error # " code " " text.
class ETarnEngineError : public platform::EDatabaseError {
 public:
  explicit ETarnEngineError(uint16_t code);

  uint16_t Code() const { return static_cast<uint16_t>(Errors.front().ErrorCode); }

  // Holds exactly one entry in this system.
  std::vector<TTarnError> Errors;
};

// Records the context in the current engine session and throws. 10758 touches no session.
[[noreturn]] void RaiseEngineError(uint16_t code, std::string_view fileName = {},
                                   std::string_view fieldName = {},
                                   std::string_view indexName = {},
                                   std::string_view extraText = {});

// Throws for a non-zero code without touching the error context; returns 0 otherwise.
int CheckEngineError(uint16_t code);

// The message text of a code from the current error context, at most 127 characters.
std::string BuildEngineErrorText(uint16_t code);

// Builds the text from an explicit context (what BuildEngineErrorText does with the session's).
std::string BuildEngineErrorText(uint16_t code, const TErrorContext& context);

// The symbolic name of a code ("errHeaderCorrupt"), or an empty string for an unknown one.
std::string_view EngineErrorName(uint16_t code);

uint16_t GetLastEngineError();

// Kind 0: ErrorFieldName, 1: ErrorFileName, 2: ErrorIndexName; anything else: "".
std::string GetErrorContextText(int kind);

// Maps an operating-system error number (errno) to an engine code and stores the number in
// OSErrorCode of the current error context.
uint16_t MapOSError(int osError);

// Maps errno values without touching any context (for callers that only want the code).
uint16_t MapErrnoToEngineCode(int osError);

// The engine allocator: zero-filled blocks; a refused request of more than 0 bytes raises
// 11016. EngineFreeMem frees a non-null block and clears the caller's pointer.
void* EngineGetMem(size_t size);
void* EngineReallocMem(void* block, size_t oldSize, size_t newSize);
void EngineFreeMem(void*& block);

// Runs `make` and turns an allocation failure (std::bad_alloc) into engine error 11016.
template <typename F>
auto WithEngineMemory(F&& make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    RaiseEngineError(errOutOfMemory);
  }
}

}  // namespace tarn
