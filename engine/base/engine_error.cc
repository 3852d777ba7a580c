/*
 * Turns 16-bit engine codes into exceptions whose text names the file, field or index involved. A
 * raise first records those names in the current session's error context, then constructs the
 * exception, whose constructor reads the same context back to fill in the pattern for the code.
 * Before the engine starts there is no session, so the text builders fall back to an empty
 * context. Operating-system errors enter through the errno mapping, and the allocation functions
 * report a refused request as an engine error too.
 */
#include "engine/base/engine_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"

namespace tarn {

namespace {

struct TErrorText {
  uint16_t code;
  const char* name;
  // %F file, %D field, %I index, %X extra text, %N operating-system error number.
  const char* pattern;
};

// The table is searched from the top by code, so its order carries no meaning as long as each code
// has one row. errNone has no row, so code 0 gets the unknown-error text.
constexpr TErrorText kErrorTexts[] = {
    {errBeginningOfFile, "errBeginningOfFile", "Beginning of file encountered in data file %F"},
    {errEndOfFile, "errEndOfFile", "End of file encountered in data file %F"},
    {errKeyNotFound, "errKeyNotFound", "Key not found in index %I of data file %F"},
    {errRecordNotFound, "errRecordNotFound", "Record not found in data file %F"},
    {errEndOfBlob, "errEndOfBlob", "End of blob data in data file %F reached prematurely"},
    {errHeaderCorrupt, "errHeaderCorrupt", "Header information corrupt in data file %F"},
    {errRecordBuffersCorrupt, "errRecordBuffersCorrupt", "Data record buffers corrupt in data file %F"},
    {errBlobBuffersCorrupt, "errBlobBuffersCorrupt", "BLOB block buffers corrupt in data file %F"},
    {errIndexBuffersCorrupt, "errIndexBuffersCorrupt", "Index page buffers corrupt in data file %F"},
    {errReadFailed, "errReadFailed", "Error reading from data file %F"},
    {errWriteFailed, "errWriteFailed", "Error writing to data file %F"},
    {errCannotDelete, "errCannotDelete", "Cannot delete data file %F"},
    {errHeaderAccess, "errHeaderAccess", "Error accessing file header information for data file %F"},
    {errMaxRecordSize, "errMaxRecordSize", "Maximum record size exceeded in data file %F"},
    {errFileFull, "errFileFull", "The data file %F is full and cannot contain any more data"},
    {errTooManyFilters, "errTooManyFilters", "Too many filters defined for data file %F"},
    {errIndexLimits, "errIndexLimits",
     "Maximum or minimum limits on number of indexes or fields in an index exceeded in data file %F"},
    {errFieldLimits, "errFieldLimits",
     "Maximum or minimum limits on number of fields or field size exceeded in data file %F"},
    {errTooManyBlobs, "errTooManyBlobs", "Too many blobs opened in data file %F"},
    {errBlobBlockSize, "errBlobBlockSize",
     "Too many blob fields or invalid blob block size specified for data file %F"},
    {errDuplicateKey, "errDuplicateKey", "Duplicate key found in index %I of data file %F"},
    {errBelowMinimum, "errBelowMinimum",
     "The value for the field %D in data file %F is below the minimum allowable value"},
    {errAboveMaximum, "errAboveMaximum",
     "The value for the field %D in data file %F is above the maximum allowable value"},
    {errValueRequired, "errValueRequired", "A value must be provided for the field %D in data file %F"},
    {errInvalidField, "errInvalidField", "Invalid field number or name %D specified for data file %F"},
    {errPrimaryIndexExists, "errPrimaryIndexExists",
     "A primary index is already defined for data file %F and cannot be added again"},
    {errInvalidBlobOffset, "errInvalidBlobOffset", "Invalid blob offset into data file %F specified"},
    {errInvalidFieldDef, "errInvalidFieldDef",
     "Invalid field definition specified for the field %D in data file %F"},
    {errInvalidValidityCheck, "errInvalidValidityCheck",
     "Invalid default, min or max validity check, or expression specified for %D in data file %F"},
    {errIndexNameMissing, "errIndexNameMissing",
     "The secondary index name is missing or not specified for data file %F"},
    {errInvalidPassword, "errInvalidPassword", "Password provided for data file %F is invalid"},
    {errInvalidIndexName, "errInvalidIndexName", "Invalid secondary index name %I specified for data file %F"},
    {errInvalidIndexField, "errInvalidIndexField",
     "Invalid field number %D specified in index %I for data file %F"},
    {errInvalidKeySize, "errInvalidKeySize", "Invalid key size specified in index %I for data file %F"},
    {errIndexExists, "errIndexExists", "The secondary index %I already exists for data file %F"},
    {errInvalidBlobLength, "errInvalidBlobLength", "Invalid blob length in data file %F"},
    {errInvalidBlobHandle, "errInvalidBlobHandle", "Invalid blob handle for data file %F specified"},
    {errFileInUse, "errFileInUse", "Data file %F is already in use"},
    {errInvalidFieldName, "errInvalidFieldName",
     "Invalid or duplicate field name %D specified for data file %F"},
    {errInvalidFilterHandle, "errInvalidFilterHandle", "Invalid filter handle specified for data file %F"},
    {errInvalidFilter, "errInvalidFilter", "Invalid filter expression specified for data file %F"},
    {errCannotRemovePrimary, "errCannotRemovePrimary",
     "The primary index cannot be removed from data file %F"},
    {errFileLocked, "errFileLocked", "The data file %F is already locked by another user"},
    {errCannotUnlock, "errCannotUnlock", "Cannot unlock data file or record in data file %F"},
    {errLockFailed, "errLockFailed", "General lock failure with data file %F"},
    {errNeedExclusive, "errNeedExclusive", "Data file %F must be opened exclusively"},
    {errRecordLocked, "errRecordLocked", "Record in data file %F is in use by another user"},
    {errPasswordRequired, "errPasswordRequired",
     "Insufficient rights to data file %F, a password is required"},
    {errInvalidBlobField, "errInvalidBlobField", "Invalid blob field %D specified for data file %F"},
    {errNotInitialized, "errNotInitialized", "Tarn engine not initialized"},
    {errInvalidPath, "errInvalidPath", "Invalid path or file name for data file %F"},
    {errTooManyOpenFiles, "errTooManyOpenFiles",
     "Too many files open while attempting to open data file %F"},
    {errAccessDenied, "errAccessDenied", "Access denied to data file %F"},
    {errInvalidFileHandle, "errInvalidFileHandle", "Invalid file handle for data file %F"},
    {errOutOfMemory, "errOutOfMemory",
     "There is insufficient operating system memory available for the current operation"},
    {errInvalidMemoryFileLength, "errInvalidMemoryFileLength", "Invalid length for in-memory data file %F"},
    {errDeviceAccessDenied, "errDeviceAccessDenied",
     "Access denied to logical operating system device for data file %F"},
    {errFileMoved, "errFileMoved", "Data file %F has been moved"},
    {errOSError, "errOSError", "An unknown operating system error #%N occurred with data file %F"},
    {errSQL, "errSQL", "SQL - %X"},
    {errWrongVersion, "errWrongVersion", "Data file %F is not the correct version"},
    {errInvalidIndexFieldType, "errInvalidIndexFieldType",
     "Invalid field type specified for index %I in data file %F"},
    {errNoLanguageDriver, "errNoLanguageDriver",
     "The language driver for data file %F is not available or installed"},
};

constexpr const char* kUnknownErrorPattern = "Unknown error occurred with data file %F";
// Applies to the text after expansion, counted in bytes, and not to the prefix that the exception
// message puts before it.
constexpr size_t kMaxErrorTextLength = 127;

const TErrorText* FindErrorText(uint16_t code) {
  for (const auto& entry : kErrorTexts) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// Makes one pass over the pattern and never rescans inserted text, so a file name that itself
// contains %D is copied as it is. With ErrorFileName "A.DAT", "Data file %F is already in use"
// becomes "Data file A.DAT is already in use".
std::string Expand(const char* pattern, const TErrorContext& context) {
  std::string text;
  for (const char* p = pattern; *p; ++p) {
    // A percent sign in last place is copied like ordinary text. Without the second test the
    // switch would step onto the terminator and the loop's own increment would carry p past it.
    if (*p != '%' || p[1] == '\0') {
      text += *p;
      continue;
    }
    switch (*++p) {
      case 'F': text += context.ErrorFileName; break;
      case 'D': text += context.ErrorFieldName; break;
      case 'I': text += context.ErrorIndexName; break;
      case 'X': text += context.ErrorExtraText; break;
      case 'N': text += std::to_string(context.OSErrorCode); break;
      // An unknown letter keeps its percent sign, so %Z stays %Z and %% stays %%.
      default: text += '%'; text += *p; break;
    }
  }
  return text;
}

// The context to read texts from: the current session's, or an empty one when the engine
// has not started (10758 must be raisable without any session).
const TErrorContext& CurrentContextOrEmpty() {
  // Static because the function returns a reference, which must outlive the call.
  static const TErrorContext kEmpty;
  TFileSession* session = CurrentFileSessionOrNull();
  return session ? session->ErrorContext : kEmpty;
}

}  // namespace

// The text is built twice, behind the prefix for the message and bare for the Errors entry. Both
// read the context as it stands now, so it must be filled in before construction. Code 9729 with
// index ByName and file A.DAT gives "Tarn Engine Error # 9729 Duplicate key found in index ByName
// of data file A.DAT".
ETarnEngineError::ETarnEngineError(uint16_t code)
    : platform::EDatabaseError("Tarn Engine Error # " + std::to_string(code) + " " +
                               BuildEngineErrorText(code)) {
  Errors.push_back(TTarnError{code, BuildEngineErrorText(code)});
}

std::string BuildEngineErrorText(uint16_t code, const TErrorContext& context) {
  const TErrorText* entry = FindErrorText(code);
  std::string text = Expand(entry ? entry->pattern : kUnknownErrorPattern, context);
  if (text.size() > kMaxErrorTextLength) text.resize(kMaxErrorTextLength);
  return text;
}

std::string BuildEngineErrorText(uint16_t code) {
  return BuildEngineErrorText(code, CurrentContextOrEmpty());
}

std::string_view EngineErrorName(uint16_t code) {
  const TErrorText* entry = FindErrorText(code);
  return entry ? std::string_view(entry->name) : std::string_view();
}

void RaiseEngineError(uint16_t code, std::string_view fileName, std::string_view fieldName,
                      std::string_view indexName, std::string_view extraText) {
  // GetCurrentFileSession reports a missing session by calling this function with
  // errNotInitialized; fetching the session for that code as well would recurse without end. Any
  // other code raised while there is no session reaches the caller as 10758, because the fetch
  // throws first.
  if (code != errNotInitialized) {
    TErrorContext& context = GetCurrentFileSession()->ErrorContext;
    // Also resets OSErrorCode to 0. The arguments are copied only after this, so they must not be
    // views of this context's own strings.
    context.Clear();
    context.ErrorCode = code;
    context.ErrorFileName = ShortString(fileName);
    context.ErrorFieldName = ShortString(fieldName);
    context.ErrorIndexName = ShortString(indexName);
    context.ErrorExtraText = ShortString(extraText);
  }
  throw ETarnEngineError(code);
}

// The message uses whatever names the context still holds from earlier, and GetLastEngineError
// keeps returning the code recorded before.
int CheckEngineError(uint16_t code) {
  if (code != 0) throw ETarnEngineError(code);
  return 0;
}

uint16_t GetLastEngineError() { return GetCurrentFileSession()->ErrorContext.ErrorCode; }

// ErrorExtraText has no kind of its own, so no value of kind returns it. The session is fetched
// first, so even an unknown kind raises 10758 before the engine starts.
std::string GetErrorContextText(int kind) {
  const TErrorContext& context = GetCurrentFileSession()->ErrorContext;
  switch (kind) {
    case 0: return context.ErrorFieldName;
    case 1: return context.ErrorFileName;
    case 2: return context.ErrorIndexName;
    default: return std::string();
  }
}

// Call it only after a failure: 0 is not treated as success but falls to the default and gives
// errOSError.
uint16_t MapErrnoToEngineCode(int osError) {
  switch (osError) {
    case ENOENT:
    case ENOTDIR:
      return errInvalidPath;
    case EMFILE:
    case ENFILE:
      return errTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:  // a refused flock: the sharing violation
      return errAccessDenied;
    case EBADF:
      return errInvalidFileHandle;
    case ENOMEM:
      return errOutOfMemory;
    case EXDEV:
      return errFileMoved;
    default:
      return errOSError;
  }
}

// Keeps the low 16 bits of the number for %N, or nothing when there is no session. A following
// CheckEngineError leaves the number in place, while RaiseEngineError clears it.
uint16_t MapOSError(int osError) {
  TFileSession* session = CurrentFileSessionOrNull();
  if (session) session->ErrorContext.OSErrorCode = static_cast<uint16_t>(osError);
  return MapErrnoToEngineCode(osError);
}

// A null result means a request of 0 bytes and never a failure, which raises instead. The block
// comes from calloc, so it must go back through EngineFreeMem or EngineReallocMem.
void* EngineGetMem(size_t size) {
  if (size == 0) return nullptr;
  void* block = std::calloc(1, size);
  if (!block) RaiseEngineError(errOutOfMemory);
  return block;
}

// oldSize must be the block's real size: bytes below it are kept as they are, and bytes from it up
// to newSize are cleared. Growing from 100 to 160 bytes clears bytes 100 to 159. A null block with
// oldSize 0 acts as a fresh, fully cleared allocation.
void* EngineReallocMem(void* block, size_t oldSize, size_t newSize) {
  // Handled here because what realloc does with size 0 depends on the C library.
  if (newSize == 0) {
    std::free(block);
    return nullptr;
  }
  void* grown = std::realloc(block, newSize);
  // realloc leaves the old block allocated when it fails, so the caller still owns it after this
  // raise.
  if (!grown) RaiseEngineError(errOutOfMemory);
  // The test keeps a shrink from computing a negative length, which would wrap to a huge size_t.
  if (newSize > oldSize) std::memset(static_cast<char*>(grown) + oldSize, 0, newSize - oldSize);
  return grown;
}

void EngineFreeMem(void*& block) {
  if (block) {
    std::free(block);
    block = nullptr;
  }
}

}  // namespace tarn
