// `tarn content`: unpacks a Content value the way the tutorial view does, or packs a text into
// a content archive.
//
//   tarn content unpack FILE   FILE holds the raw bytes of a Content value; the text goes to
//                              standard output, one summary line to standard error
//   tarn content unpack TABLE --field NAME --recno N [--password-stdin]
//                              the same for field NAME of stored record N of TABLE: a BLOB
//                              field's bytes from the BLOB file, a string field's characters
//   tarn content pack FILE     the content archive of FILE's bytes goes to standard output
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <variant>

#include "content/content_archive.h"
#include "content/content_packer.h"
#include "engine/base/engine_session.h"
#include "engine/data/data_file.h"
#include "tools/tarn/table_reading.h"
#include "tools/tarn/tarn_command.h"

namespace {

constexpr const char* kUnpackUsage =
    "usage: content unpack FILE | content unpack TABLE --field NAME --recno N [--password-stdin]";

// Field NAME of stored record N of a table.
struct TFieldSource {
  tarntool::TTableArguments Table;
  std::string Field;
  int32_t RecordNumber = 0;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteBytes(const std::vector<uint8_t>& bytes) {
  std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
}

int32_t ParseRecordNumber(const std::string& text) {
  int32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 1)
    throw tarntool::UsageError{kUnpackUsage};
  return number;
}

// args[0] is "unpack"; the rest names a file, or a table with --field and --recno.
std::optional<TFieldSource> ParseFieldSource(const std::vector<std::string>& args) {
  if (args.size() == 2 && !args[1].starts_with("--")) return std::nullopt;
  TFieldSource source;
  bool haveNumber = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool withValue = arg == "--field" || arg == "--recno";
    if (withValue && i + 1 >= args.size()) throw tarntool::UsageError{kUnpackUsage};
    if (arg == "--field") {
      source.Field = args[++i];
    } else if (arg == "--recno") {
      source.RecordNumber = ParseRecordNumber(args[++i]);
      haveNumber = true;
    } else if (arg == "--password-stdin") {
      source.Table.PasswordFromStdin = true;
    } else if (!arg.starts_with("--") && source.Table.Table.empty()) {
      source.Table.Table = arg;
    } else {
      throw tarntool::UsageError{kUnpackUsage};
    }
  }
  if (source.Table.Table.empty() || source.Field.empty() || !haveNumber)
    throw tarntool::UsageError{kUnpackUsage};
  return source;
}

// The field's bytes as the tutorial view gets them; nullopt for a blank field.
std::optional<std::vector<uint8_t>> ReadStoredField(const TFieldSource& source) {
  tarn::TEngineScope engine;
  tarn::TDataFile file;
  tarntool::OpenTableForReading(file, source.Table);
  tarn::TFieldDescriptor field = file.FindFieldDescriptor(source.Field);
  if (!field.IsBlob() && field.FieldType != tarn::kTypeString)
    throw std::runtime_error("field " + source.Field + " is neither a BLOB nor a string field");
  std::vector<uint8_t> image = file.ReadRecord(source.RecordNumber);
  if (image[tarn::kRecordStatusOffset] != 0)
    throw std::runtime_error("record " + std::to_string(source.RecordNumber) + " is deleted");
  tarn::TFieldValue value = tarn::ReadFieldValue(field, image);
  std::optional<std::vector<uint8_t>> bytes;
  if (std::holds_alternative<tarn::TBlobFieldReference>(value)) {
    bytes = file.ReadBlobValue(source.RecordNumber, field.FieldNumber, image);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    bytes.emplace(text->begin(), text->end());
  }
  file.CloseTable();
  return bytes;
}

// Where a Content value comes from; nullopt is a null field.
std::optional<std::vector<uint8_t>> ReadContentValue(const std::vector<std::string>& args) {
  if (args.size() < 2) throw tarntool::UsageError{kUnpackUsage};
  std::optional<TFieldSource> source = ParseFieldSource(args);
  if (source) return ReadStoredField(*source);
  return ReadWholeFile(args[1]);
}

std::string Summary(const tarvalo::TUnpackResult& result) {
  switch (result.kind) {
    case tarvalo::TUnpackKind::Empty:
      return "empty";
    case tarvalo::TUnpackKind::Raw:
      return "raw " + std::to_string(result.text.size());
    case tarvalo::TUnpackKind::Archive:
      return "archive " + std::to_string(result.text.size()) + " " +
             std::to_string(result.archiveSize);
    case tarvalo::TUnpackKind::Nothing:
      break;
  }
  return "nothing";
}

int Unpack(const std::vector<std::string>& args) {
  std::optional<std::vector<uint8_t>> value = ReadContentValue(args);
  std::optional<std::span<const uint8_t>> field;
  if (value) field = std::span<const uint8_t>(*value);
  tarvalo::TUnpackResult result;
  try {
    result = tarvalo::UnpackContent(field);
  } catch (const tarvalo::EContentError& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  WriteBytes(result.text);
  std::cerr << Summary(result) << "\n";
  return 0;
}

int Pack(const std::vector<std::string>& args) {
  if (args.size() != 2) throw tarntool::UsageError{"usage: content pack FILE"};
  std::vector<uint8_t> text = ReadWholeFile(args[1]);
  WriteBytes(tarvalo::PackContent(text));
  return 0;
}

int RunContent(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "unpack") return Unpack(args);
  if (!args.empty() && args[0] == "pack") return Pack(args);
  throw tarntool::UsageError{
      "usage: content unpack FILE | content unpack TABLE --field NAME --recno N | content pack FILE"};
}

}  // namespace

TARN_REGISTER_COMMAND(content, "content",
                      "content unpack FILE | content unpack TABLE --field NAME --recno N "
                      "[--password-stdin] | content pack FILE",
                      RunContent);
