// `tarn content`: unpacks a Content value the way the tutorial view does, or packs a text into
// a content archive.
//
//   tarn content unpack FILE   FILE holds the raw bytes of a Content value; the text goes to
//                              standard output, one summary line to standard error
//   tarn content pack FILE     the content archive of FILE's bytes goes to standard output
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "content/content_archive.h"
#include "content/content_packer.h"
#include "tools/tarn/tarn_command.h"

namespace {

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

// Where a Content value comes from; nullopt is a null field. Only a plain file so far.
std::optional<std::vector<uint8_t>> ReadContentValue(const std::vector<std::string>& args) {
  if (args.size() != 2) throw tarntool::UsageError{"usage: content unpack FILE"};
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
  throw tarntool::UsageError{"usage: content unpack FILE | content pack FILE"};
}

}  // namespace

TARN_REGISTER_COMMAND(content, "content", "content unpack FILE | content pack FILE", RunContent);
