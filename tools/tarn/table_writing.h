// What the commands that change a table share: their arguments, opening a table for writing,
// table texts from UTF-8, and finding a record by its primary key.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/data/data_file.h"
#include "tools/tarn/json_reader.h"

namespace tarntool {

// TABLE and the options of a writing command. --password-stdin reads the password from the
// first line of standard input (so that it never shows in a process list or a file).
struct TWriteArguments {
  std::string Table;
  bool PasswordFromStdin = false;
  bool Exclusive = false;
  std::set<std::string> Flags;  // the flags given, "--exclusive" among them
  std::map<std::string, std::string> Values;  // options with a value, e.g. "--key"
};

// `valueOptions` take one value each; `flags` lists the allowed flags besides
// --password-stdin ("--exclusive", "--truncate"). Raises UsageError with `usage`.
TWriteArguments ParseWriteArguments(const std::vector<std::string>& args, const char* usage,
                                    const std::vector<std::string>& valueOptions,
                                    const std::vector<std::string>& flags);

// The JSON value of an option's text; a text that is no JSON value raises EJsonError naming
// the option.
TJsonValue ParseJsonOption(const std::string& option, const std::string& text);

// The first line of standard input, without its line end.
std::string ReadPasswordLine();

// Opens TABLE writable, shared (changes written through at once) or exclusive; with
// --password-stdin the session learns the password first. REQUIRES: the engine is initialized.
void OpenTableForWriting(tarn::TDataFile& file, const TWriteArguments& arguments);

// UTF-8 text in the single-byte form a table of that locale stores; raises EJsonError with
// `what` when a character has no such form.
std::string TableBytesOf(uint16_t languageID, uint16_t sortID, const std::string& utf8,
                         const std::string& what);

// A file name for JSON output: as it is when it is UTF-8 (the usual form on Linux), else each
// byte as its Latin-1 character.
std::string FileNameToUtf8(const std::string& name);

// The number of the live record whose primary key holds `values` (a JSON array of the primary
// index's field values in the forms `tarn dump` writes, one per key field). 8708 when no record
// has that key. REQUIRES: the table is open and the caller holds its write lock (BeginWrite),
// so that the record found is still the one when it is changed.
int32_t FindByPrimaryKey(tarn::TDataFile& file, const TJsonValue& values);

}  // namespace tarntool
