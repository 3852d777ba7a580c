// tarvalo-rtf COMMAND FILE: looks at a rich-text (or plain-text) file as the knowledge base reads
// it.
//   text   the plain text as UTF-8, one line per paragraph, table cells separated by tabs
//   json   the document model as JSON
//   rtf    the document written again as RTF
//   links  one detected link text per line
//   html   the document as an HTML page
// Exit status: 0 done, 1 the file cannot be read or the output written, 2 a usage error.
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/richtext/document_json.h"
#include "platform/richtext/html_writer.h"
#include "platform/richtext/link_detection.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "tools/common/program_options.h"

namespace {

using platform::richtext::RichTextDocument;

constexpr std::string_view kUsage = "usage: tarvalo-rtf text|json|rtf|links|html FILE\n";

constexpr tarntool::TProgramHelp kHelp{
    "tarvalo-rtf", "text|json|rtf|links|html FILE",
    "Reads a rich-text (RTF) or plain-text file as the knowledge base reads it and prints, by\n"
    "the command: its plain text as UTF-8 (text), its document model as JSON (json), the\n"
    "document written again as RTF (rtf), the links found in its text, one per line (links), or\n"
    "the document as HTML (html).",
    "",
    "Exit status: 0 success, 1 the file cannot be read, 2 usage error.\n"};

// A directory opens as a stream on Linux but cannot be read, so it is refused first.
std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  std::array<char, 65536> buffer{};
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

void PrintLinks(const RichTextDocument& document) {
  for (const auto& paragraph : document.paragraphs) {
    for (const auto& link : platform::richtext::DetectLinks(paragraph.Text())) {
      std::cout << link.text << '\n';
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = tarntool::AnswerStandardOptions(kHelp, argc, argv)) return *done;
  if (argc != 3) {
    std::cerr << kUsage;
    return tarntool::kExitUsage;
  }
  const std::string_view command = argv[1];
  if (command != "text" && command != "json" && command != "rtf" && command != "links" &&
      command != "html") {
    std::cerr << "tarvalo-rtf: unknown command \"" << command << "\"\n" << kUsage;
    return tarntool::kExitUsage;
  }
  const std::optional<std::string> bytes = ReadFile(argv[2]);
  if (!bytes) {
    std::cerr << "tarvalo-rtf: cannot read " << argv[2] << '\n';
    return 1;
  }
  const RichTextDocument document = platform::richtext::ReadRichText(*bytes);
  if (command == "text") std::cout << platform::richtext::PlainText(document);
  if (command == "json") std::cout << platform::richtext::DocumentToJson(document);
  if (command == "rtf") std::cout << platform::richtext::WriteRtf(document);
  if (command == "links") PrintLinks(document);
  if (command == "html") std::cout << platform::richtext::WriteHtml(document);
  return std::cout.flush() ? 0 : 1;
}
