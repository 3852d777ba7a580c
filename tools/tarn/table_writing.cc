/*
 * Holds what the commands that change a table share, from splitting the command line to finding a
 * record. ParseWriteArguments produces the TWriteArguments that OpenTableForWriting acts on;
 * FindByPrimaryKey then works on the opened table. Text on its way into a table passes through
 * TableBytesOf, which picks the encoding by the table's locale. Bad arguments raise UsageError,
 * and bad JSON or text that cannot be encoded raises EJsonError.
 */
#include "tools/tarn/table_writing.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <iostream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_error.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "engine/data/field_value.h"
#include "engine/index/index_cursor.h"
#include "tools/tarn/field_json.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/tarn_command.h"

namespace tarntool {

namespace {

bool Listed(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The cursor is closed before the index file is, however the search ends.
struct TCursorScope {
  // If Open throws, the destructor does not run, so Close is called only for a cursor that was
  // opened.
  explicit TCursorScope(tarn::TIndexFile& index) : Cursor(index) { Cursor.Open(); }
  ~TCursorScope() { Cursor.Close(); }
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;
  tarn::TIndexCursor Cursor;
};

}  // namespace

// Every option in valueOptions is mandatory and may be given once; flags are optional and may be
// repeated. The first argument that is neither a known option nor starts with "--" is the table,
// and a second one is a usage error.
TWriteArguments ParseWriteArguments(const std::vector<std::string>& args, const char* usage,
                                    const std::vector<std::string>& valueOptions,
                                    const std::vector<std::string>& flags) {
  TWriteArguments result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--password-stdin") {
      result.PasswordFromStdin = true;
    } else if (Listed(flags, arg)) {
      result.Flags.insert(arg);
      // Reached only if the command lists --exclusive among its flags; for other commands it ends
      // as an unknown option.
      result.Exclusive = result.Exclusive || arg == "--exclusive";
    } else if (Listed(valueOptions, arg)) {
      if (i + 1 >= args.size() || result.Values.contains(arg)) throw UsageError{usage};
      // The next argument is taken as the value whatever it looks like, even with leading dashes,
      // and the increment keeps the loop from reading it again.
      result.Values[arg] = args[++i];
    } else if (arg.starts_with("--") || !result.Table.empty()) {
      throw UsageError{usage};
    } else {
      result.Table = arg;
    }
  }
  bool complete = std::all_of(valueOptions.begin(), valueOptions.end(),
                              [&](const std::string& option) { return result.Values.contains(option); });
  if (result.Table.empty() || !complete) throw UsageError{usage};
  return result;
}

// Adds the option's name to a syntax error, so that a command with several JSON options tells
// which one is wrong.
TJsonValue ParseJsonOption(const std::string& option, const std::string& text) {
  try {
    return ParseJson(text);
  } catch (const EJsonParseError& e) {
    throw EJsonError(option + ": " + e.what());
  }
}

// Takes one line and leaves the rest of std::cin to the command. A carriage return from a CRLF
// line end is dropped, as it would otherwise become part of the password. Input that is already at
// its end gives an empty string.
std::string ReadPasswordLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void OpenTableForWriting(tarn::TDataFile& file, const TWriteArguments& arguments) {
  if (arguments.PasswordFromStdin) {
    std::string password = ReadPasswordLine();
    // The session must know the password before OpenTable runs below. An empty line adds none.
    if (!password.empty()) tarn::GetCurrentFileSession()->AddPassword(tarn::ShortString(password));
  }
  file.SetFileName(arguments.Table);
  file.SetReadOnly(false);
  file.SetExclusive(arguments.Exclusive);
  file.OpenTable();
}

// With language 0 the sort ID is not looked at and each character up to U+00FF becomes one byte,
// so "é" gives E9. Otherwise the locale's ANSI code page decides. A character that does not fit is
// an error and is never replaced.
std::string TableBytesOf(uint16_t languageID, uint16_t sortID, const std::string& utf8,
                         const std::string& what) {
  if (languageID == 0) {
    std::optional<std::string> latin1 = Utf8ToLatin1(utf8);
    if (!latin1) throw EJsonError(what + ": the text has characters beyond Latin-1");
    return *latin1;
  }
  tarn::TCodePage codePage(tarn::AnsiCodePageOf(tarn::MakeLocaleID(languageID, sortID)));
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  std::string bytes;
  // The view borrows the buffer of the ICU string, which therefore has to live until Encode
  // returns.
  if (!codePage.Encode(std::u16string_view(text.getBuffer(), static_cast<size_t>(text.length())), bytes))
    throw EJsonError(what + ": the text has characters outside the table's code page");
  return bytes;
}

// Tests for valid UTF-8 by a round trip. The bytes 61 E9 are ill-formed and come back different,
// so they are read as Latin-1 and give "aé".
std::string FileNameToUtf8(const std::string& name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  std::string back;
  text.toUTF8String(back);
  // Ill-formed UTF-8 comes back changed (each bad byte a replacement character).
  return back == name ? name : Latin1ToUtf8(name);
}

int32_t FindByPrimaryKey(tarn::TDataFile& file, const TJsonValue& values) {
  tarn::TIndexFile& index = file.IndexFile();
  if (index.GetNoPrimaryIndex()) throw EJsonError("the table has no primary index to find a key in");
  if (values.Kind() != TJsonKind::kArray) throw EJsonError("a key must be a JSON array of field values");
  // Comes before CurrentKeys, BuildKey and the cursor, which all work with the selected index. The
  // primary index stays selected afterwards.
  index.SelectIndex(tarn::kPrimaryIndex);
  const std::vector<tarn::TKeyField>& keyFields = index.CurrentKeys().Fields();
  const std::vector<TJsonValue>& items = values.Items();
  if (items.size() != keyFields.size()) {
    throw EJsonError("the primary key has " + std::to_string(keyFields.size()) + " field(s); the key gives " +
                     std::to_string(items.size()));
  }
  // A scratch record in which only the key fields are filled, matched to the JSON array by
  // position. BuildKey then derives the key from it as from a record image.
  std::vector<uint8_t> image(file.RecordImageSize(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const tarn::TFieldDescriptor& field = file.FieldDescriptorOf(keyFields[i].FieldNumber);
    tarn::WriteFieldValue(field, image, FieldValueFromJson(file, field, items[i]));
  }
  std::vector<uint8_t> key(tarn::kKeyBufferSize, 0);
  index.BuildKey(image.data(), key.data());
  TCursorScope scope(index);
  // When the key is not found, the exception passes through the scope, which closes the cursor.
  if (!scope.Cursor.FindKey(key.data(), false, false))
    tarn::RaiseEngineError(tarn::errKeyNotFound, file.FileName(), {}, index.CurrentIndexErrorName());
  // The record number is read before the scope ends and closes the cursor.
  return scope.Cursor.GetCurrentRecordNo();
}

}  // namespace tarntool
