/*
 * Writes the small topic table the export tests read, with one rich tutorial at the root and short
 * texts below it. The picture's hex digits serve twice: RootTutorial puts them into the RTF, and
 * FixturePng turns them into bytes to compare with an exported picture. WriteExportFixture gathers
 * the topics and passes them to WriteTopics, which creates the table.
 */
#include "tests/app/export/export_fixture.h"

#include <vector>

#include "tests/app/app_test_support.h"

namespace tarvalo::testing {

namespace {

// Ends inside an open picture group; RootTutorial adds the hex digits and the braces that close
// the group and the document.
constexpr const char* kRootTutorial =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}"
    "{\\f2\\fnil\\fcharset2 Symbol;}}{\\colortbl ;\\red255\\green0\\blue0;}\n"
    "\\pard\\f0\\fs20\\b\\fs32 Getting started\\b0\\fs20\\par\n"
    "\\pard Use *stars* and see www.tarvalo/2 then www.tarvalo/9 and www.tarvalo/999 or "
    "www.example.org/a?b=1&c=2 here.\\par\n"
    "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-200\\li200 "
    "first item\\par\n"
    "{\\pntext\\f2\\'B7\\tab}second item\\par\n"
    "\\pard\\trowd\\cellx2000\\cellx4000\\pard\\intbl Name\\cell Value|pipe\\cell\\row\n"
    "\\trowd\\cellx2000\\cellx4000\\pard\\intbl size\\cell 42\\cell\\row\n"
    "\\pard\\f1 int main() \\{\\par\n"
    "  return 0; \\}\\par\n"
    "\\pard\\f0\\cf1 red text\\cf0\\par\n"
    "\\pard {\\pict\\pngblip\\picw2\\pich2 ";

std::string RootTutorial() {
  return std::string(kRootTutorial) + kPngHex + "}\\par\n}";
}

}  // namespace

std::string FixturePng() {
  std::string bytes;
  const std::string hex = kPngHex;
  // Two digits make one byte, so "89" becomes 0x89. The bound i + 1 keeps substr on whole pairs.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string WriteExportFixture(const std::string& directory) {
  std::vector<TTopicData> topics;
  TTopicData root = Topic(1, 0, 10);
  root.topic = kRootTitle;
  root.content = RootTutorial();
  root.example = Rtf("root example");
  root.notes = Rtf("my own note");
  topics.push_back(root);
  TTopicData childA = Topic(2, 1, 10);
  childA.topic = "Child A";
  childA.content = Rtf("child A text, back to www.tarvalo/1 .");
  topics.push_back(childA);
  // The higher ID has the lower Sequence and is appended later, so an export ordered by ID or by
  // insertion would show.
  TTopicData childB = Topic(3, 1, 5);
  childB.topic = "Child B";
  childB.content = Archive(Rtf("child B packed text"));
  topics.push_back(childB);
  TTopicData grandchild = Topic(4, 2, 10);
  grandchild.topic = "Grandchild";
  grandchild.content = Rtf("grandchild text");
  topics.push_back(grandchild);
  TTopicData outside = Topic(9, 0, 20);
  outside.topic = "Outside";
  outside.content = Rtf("outside text");
  topics.push_back(outside);
  WriteTopics(directory, topics);
  return directory + "Teknar-E.DAT";
}

}  // namespace tarvalo::testing
