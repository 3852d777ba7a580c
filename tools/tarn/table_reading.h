// What `tarn info` and `tarn dump` share: opening a table read-only and shared (the tools never
// change a byte of it), and turning its single-byte texts into UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_file.h"

namespace tarn {
class TCodePage;
}

namespace tarntool {

// Options every table command takes. --password-stdin reads the password of an encrypted
// table from the first line of standard input (so that it never shows in a process list).
struct TTableArguments {
  std::string Table;
  bool PasswordFromStdin = false;
  std::vector<std::string> Rest;  // the command's own options, in order
};

// Splits the arguments: the one argument that is not an option is the table.
TTableArguments ParseTableArguments(const std::vector<std::string>& args, const char* usage);

// Opens TABLE (a data file path with or without extension, matched without regard to case)
// read-only and shared. REQUIRES: the engine is initialized.
void OpenTableForReading(tarn::TDataFile& file, const TTableArguments& arguments);

// Decodes table texts: each byte as Latin-1 for a table without a locale, else through the
// locale's ANSI code page.
//
// Invariant: codePage_ is set exactly when the table has a locale.
class TTableText {
 public:
  explicit TTableText(const tarn::TDataFile& file);
  ~TTableText();
  TTableText(const TTableText&) = delete;
  TTableText& operator=(const TTableText&) = delete;

  std::string ToUtf8(std::string_view bytes) const;

 private:
  std::unique_ptr<tarn::TCodePage> codePage_;
};

}  // namespace tarntool
