/*
 * Splits a command line into the table name and the options left for the command, opens that
 * table, and converts its stored text to UTF-8. ParseTableArguments comes first, because
 * OpenTableForReading takes the file name and the password choice from its result. TTableText
 * reads the table's language and sort IDs once, when it is built, so later ToUtf8 calls do not
 * touch the file object.
 */
#include "tools/tarn/table_reading.h"

#include <iostream>

#include "engine/base/byte_order.h"
#include "engine/base/engine_session.h"
#include "engine/base/language_driver.h"
#include "tools/tarn/json_writer.h"
#include "tools/tarn/tarn_command.h"

namespace tarntool {

namespace {

// The size of the code point picks the number of bytes: U+00E9 becomes C3 A9, and U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Utf16ToUtf8(const char16_t* units, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < count; ++i) {
    char32_t code = units[i];
    bool pair = code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] < 0xE000;
    // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. The increment of i consumes the second unit, so the loop does not emit it again.
    if (pair) code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    AppendUtf8(out, code);
  }
  return out;
}

std::string ReadPasswordLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The options that take values after them, so that those values are not taken for the table.
int OptionValueCount(const std::string& option) {
  if (option == "--range") return 2;
  if (option == "--index" || option == "--from" || option == "--count" || option == "--filter" ||
      option == "--fields" || option == "--values")
    return 1;
  return 0;
}

}  // namespace

TTableArguments ParseTableArguments(const std::vector<std::string>& args, const char* usage) {
  TTableArguments result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--password-stdin") {
      result.PasswordFromStdin = true;
    } else if (int values = OptionValueCount(arg); values > 0) {
      // The values must lie inside the list: "--range 5" alone has i = 0, values = 2 and size 2,
      // so it is a usage error.
      if (i + values >= args.size()) throw UsageError{usage};
      for (int v = 0; v <= values; ++v) result.Rest.push_back(args[i + v]);
      i += values;
    } else if (arg.starts_with("--")) {
      result.Rest.push_back(arg);
    } else if (result.Table.empty()) {
      result.Table = arg;
    } else {
      throw UsageError{usage};
    }
  }
  if (result.Table.empty()) throw UsageError{usage};
  return result;
}

void OpenTableForReading(tarn::TDataFile& file, const TTableArguments& arguments) {
  if (arguments.PasswordFromStdin) {
    std::string password = ReadPasswordLine();
    // The password must be known to the session before OpenTable below; an empty line adds none.
    if (!password.empty()) tarn::GetCurrentFileSession()->AddPassword(tarn::ShortString(password));
  }
  file.SetFileName(arguments.Table);
  file.SetReadOnly(true);
  file.SetExclusive(false);
  file.OpenTable();
}

TTableText::TTableText(const tarn::TDataFile& file) {
  if (file.TableLanguageID() != 0) {
    codePage_ = std::make_unique<tarn::TCodePage>(
        tarn::AnsiCodePageOf(tarn::MakeLocaleID(file.TableLanguageID(), file.TableSortID())));
  }
}

// Defined here because the header only forward-declares TCodePage, and unique_ptr needs the
// complete type to delete it.
TTableText::~TTableText() = default;

std::string TTableText::ToUtf8(std::string_view bytes) const {
  if (!codePage_) return Latin1ToUtf8(bytes);
  // One UTF-16 unit per byte is enough room for single-byte text; count tells how many were
  // filled.
  std::u16string units(bytes.size(), u'\0');
  int32_t count = codePage_->Decode(bytes, units.data(), static_cast<int32_t>(units.size()));
  return Utf16ToUtf8(units.data(), count);
}

}  // namespace tarntool
