// A branch exported to HTML and imported again from the exported folder: the same tree
// (titles, order, depth) and the same texts of tutorial, example and notes, compared as the
// documents' paragraphs (text, list kind and level, table rows, link targets through the
// change of IDs, pictures' bytes). Through the libraries, then once through the programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/export/export_links.h"
#include "app/export/export_topics.h"
#include "app/export/topic_export.h"
#include "app/import/book_import.h"
#include "app/import/page_links.h"
#include "app/import/picture_file.h"
#include "tests/app/app_test_support.h"
#include "tests/app/export/export_fixture.h"
#include "tests/support/test_support.h"

namespace tarvalo {
namespace {

namespace fs = std::filesystem;
namespace rt = platform::richtext;

// Topics (tree by Sequence):
//   1 "Containers"       headings, lists two levels deep, a numbered list, a table, code, a
//   |                    picture, links to 2 and 4 (inside) and 9 (outside); example; note
//   +- 3 "Sequences"     (Sequence 1) a link to the root
//   |  +- 4 "Vector"
//   +- 2 "Maps"          (Sequence 2) stored as a content archive
//   9 "Elsewhere"        outside the branch
std::string RootTutorial() {
  // The topic links are plain text here, without link markup, so both the export and Expected()
  // have to detect them. The picture's hex digits are inserted into the still open \pict group,
  // which the last line closes together with the document.
  return std::string(
             "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}\n"
             "\\pard\\f0\\fs20\\b\\fs32 Overview\\b0\\fs20\\par\n"
             "\\pard See www.tarvalo/2 and www.tarvalo/4 but not www.tarvalo/9 nor https://example.org/x .\\par\n"
             "\\pard{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}} first\\par\n"
             "\\pard\\ilvl1{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}} first nested\\par\n"
             "\\pard\\ilvl1{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}} second nested\\par\n"
             "\\pard{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}} second\\par\n"
             "\\pard\\b\\fs28 Steps\\b0\\fs20\\par\n"
             "\\pard{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1\\pndec{\\pntxta.}} step one\\par\n"
             "\\pard{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1\\pndec{\\pntxta.}} step two\\par\n"
             "\\pard\\trowd\\cellx2000\\cellx4000\\pard\\intbl Name\\cell Size\\cell\\row\n"
             "\\trowd\\cellx2000\\cellx4000\\pard\\intbl vector\\cell 24\\cell\\row\n"
             "\\pard\\f1 int main() \\{\\par\n"
             "  return 0; \\}\\par\n"
             "\\pard\\f0 A picture: {\\pict\\pngblip\\picw2\\pich2 ") +
         testing::kPngHex + "}\\par\n}";
}

void WriteFixture(const std::string& directory) {
  std::vector<testing::TTopicData> topics;
  testing::TTopicData root = testing::Topic(1, 0, 10);
  root.topic = "Containers";
  root.content = RootTutorial();
  root.example = testing::Rtf("std::vector<int> v(2, 7);");
  root.notes = testing::Rtf("my own note");
  topics.push_back(root);
  // Maps has the lower ID but the higher Sequence, so it must come after Sequences. An export
  // ordered by ID would be caught by the tree comparison.
  testing::TTopicData maps = testing::Topic(2, 1, 2);
  maps.topic = "Maps";
  // Packed content, where the other topics hold bare RTF, so the export has to handle both ways of
  // storing a text.
  maps.content = testing::Archive(testing::Rtf("maps text"));
  topics.push_back(maps);
  testing::TTopicData sequences = testing::Topic(3, 1, 1);
  sequences.topic = "Sequences";
  sequences.content = testing::Rtf("back to www.tarvalo/1 here");
  topics.push_back(sequences);
  testing::TTopicData vector = testing::Topic(4, 3, 1);
  vector.topic = "Vector";
  vector.content = testing::Rtf("vector text");
  topics.push_back(vector);
  // A second top-level topic. The root's text links to it, yet exporting the branch of topic 1
  // must leave it out.
  testing::TTopicData elsewhere = testing::Topic(9, 0, 20);
  elsewhere.topic = "Elsewhere";
  elsewhere.content = testing::Rtf("elsewhere text");
  topics.push_back(elsewhere);
  testing::WriteTopics(directory, topics);
}

// What a round trip must keep of a paragraph.
struct TParagraphDigest {
  // Fonts, sizes and bold have no field here, so a heading is compared by its words and a change
  // of looks passes the test.
  std::string Text;
  rt::ListKind List = rt::ListKind::None;
  int Level = 0;
  bool Row = false;
  std::vector<std::string> Links;
  std::vector<std::string> Pictures;  // their bytes
  // Compares field by field, so a new field takes part in the round trip check without further
  // work.
  bool operator==(const TParagraphDigest&) const = default;
};

// Prints just the number of pictures. Two digests that differ in picture bytes alone therefore
// look the same in a failure message.
void PrintTo(const TParagraphDigest& digest, std::ostream* out) {
  *out << "{\"" << digest.Text << "\" list " << static_cast<int>(digest.List) << " level " << digest.Level
       << (digest.Row ? " row" : "") << " links " << ::testing::PrintToString(digest.Links) << " pictures "
       << digest.Pictures.size() << "}";
}

// Turns each stretch of blanks into one space and drops those at both ends. A space is remembered
// and written when the next visible character comes, so " a \t b\n" becomes "a b" with nothing
// trailing.
std::string Collapsed(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The paragraphs that show something, as a round trip must keep them.
std::vector<TParagraphDigest> Digest(const rt::RichTextDocument& document) {
  std::vector<TParagraphDigest> digests;
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    TParagraphDigest digest;
    // The tabs between table cells become spaces as well, so the row "Name\tSize" is compared as
    // "Name Size". The Row field still tells it from plain text.
    digest.Text = Collapsed(paragraph.Text());
    digest.List = paragraph.format.list;
    digest.Level = paragraph.format.listLevel;
    digest.Row = paragraph.format.tableRow.has_value();
    for (const rt::Run& run : paragraph.runs) {
      // One link may be split over several runs, and the split may differ after the round trip.
      // Neighbouring runs with the same target therefore count as one link of the paragraph.
      if (!run.format.link.empty() && (digest.Links.empty() || digest.Links.back() != run.format.link))
        digest.Links.push_back(run.format.link);
      // A run without a picture gives a null pointer here and adds nothing.
      if (const rt::Picture* picture = document.PictureAt(run.format.picture)) digest.Pictures.push_back(picture->data);
    }
    // Paragraphs that show nothing are skipped, so blank lines gained or lost on the way through
    // HTML do not matter. One that holds just a picture stays.
    if (digest.Text.empty() && digest.Pictures.empty()) continue;
    digests.push_back(std::move(digest));
  }
  return digests;
}

class ExportRoundTripTest : public ::testing::Test {
 protected:
  // Runs before each test, so both start from the same source table. The folder has to exist
  // before the topics are written into it.
  void SetUp() override {
    fs::create_directories(Source());
    WriteFixture(Source().string() + "/");
  }
  fs::path Source() const { return fs::path(dir_.path()) / "kb"; }
  fs::path Exported() const { return fs::path(dir_.path()) / "exported"; }
  fs::path Imported() const { return fs::path(dir_.path()) / "imported"; }
  std::string SourceTable() const { return (Source() / "Teknar-E.DAT").string(); }
  std::string ImportedTable() const { return (Imported() / "Teknar-E.DAT").string(); }

  // The last two flags ask for the whole branch and for the notes. Notes are read even where the
  // export left them out, so that ExpectSameBranch can notice any that came through.
  static TExportSet Read(const std::string& table, int id) { return ReadExportTopics({table, id, true, true}); }

  // The source texts as the export shows them: topic links marked, those inside the branch
  // pointing at the imported topic in the same place, those outside their titles.
  static rt::RichTextDocument Expected(rt::RichTextDocument document, const TExportSet& set,
                                       const std::map<int, int>& newIDs) {
    // Detection has to come first, since rewriting works on marked links and the source holds them
    // as plain text. The document is passed by value, so the caller's copy stays as it was read.
    MarkDetectedLinks(document);
    RewriteTopicLinks(document, set, [&newIDs](int id) { return TopicLinkTo(newIDs.at(id)); });
    return document;
  }

  // The imported branch against the source's: the tree, then each text.
  void ExpectSameBranch(bool withNotes) const {
    // Both branches are read from topic 1. In the source that is the fixture's "Containers", in
    // the import the topic made from the exported folder's top page.
    TExportSet source = Read(SourceTable(), 1);
    TExportSet imported = Read(ImportedTable(), 1);
    std::vector<std::pair<std::string, int>> sourceTree, importedTree;
    for (const TExportTopic& topic : source.topics) sourceTree.emplace_back(topic.title, topic.depth);
    for (const TExportTopic& topic : imported.topics) importedTree.emplace_back(topic.title, topic.depth);
    // Equal trees also mean equal lengths, and the loops below use the source's index on the
    // imported topics. A mismatch therefore has to end this function here.
    ASSERT_EQ(importedTree, sourceTree);
    EXPECT_EQ(imported.titles.size(), source.topics.size()) << "the import holds the branch alone";
    std::map<int, int> newIDs;
    // Topics are paired by their place in the tree, because the import gives out new IDs. The map
    // must be complete before texts are compared, since the root already links to topics that come
    // after it.
    for (size_t i = 0; i < source.topics.size(); ++i) newIDs[source.topics[i].id] = imported.topics[i].id;
    for (size_t i = 0; i < source.topics.size(); ++i) {
      const TExportTopic& was = source.topics[i];
      const TExportTopic& is = imported.topics[i];
      SCOPED_TRACE(was.title);
      EXPECT_THAT(Digest(is.tutorial), ::testing::ElementsAreArray(Digest(Expected(was.tutorial, source, newIDs))));
      EXPECT_THAT(Digest(is.example), ::testing::ElementsAreArray(Digest(Expected(was.example, source, newIDs))));
      if (withNotes && was.notes) {
        ASSERT_TRUE(is.notes.has_value());
        EXPECT_THAT(Digest(*is.notes), ::testing::ElementsAreArray(Digest(Expected(*was.notes, source, newIDs))));
      } else {
        // Reached when the notes were not exported or the source topic has none. A missing note
        // and an empty one are both accepted.
        EXPECT_TRUE(!is.notes || IsEmptyDocument(*is.notes));
      }
    }
  }

  TPictureEnvironment pictures_;
  tarntest::TempDir dir_;
};

TEST_F(ExportRoundTripTest, AnExportedBranchImportsBackAsTheSameTreeWithTheSameTexts) {
  for (bool notes : {true, false}) {
    SCOPED_TRACE(notes ? "with notes" : "without notes");
    // The second round must not see the first one's results: exported pages with notes would spoil
    // it, and the import refuses a folder that already holds a table.
    fs::remove_all(Exported());
    fs::remove_all(Imported());
    TExportJob job{{SourceTable(), 1, true, notes}, TExportFormat::Html, Exported(), false};
    // Containers, Sequences, Vector and Maps make four, and a fifth would be "Elsewhere" from
    // outside the branch. Without a complete export the import is not worth checking, so a failure
    // stops the test.
    ASSERT_EQ(RunExport(job), 4u);
    TImportRequest request;
    request.Source = TImportSource::HtmlFolder;
    request.Path = Exported();
    request.OutputFolder = Imported();
    request.LoadPicture = LoadPictureFile;
    TImportResult result = RunImport(request);
    // Pages written by the export have to read back without complaint, so a single warning fails
    // the test.
    EXPECT_THAT(result.Warnings, ::testing::IsEmpty());
    EXPECT_EQ(result.Topics, 4u);
    ExpectSameBranch(notes);
  }
}

TEST_F(ExportRoundTripTest, TheProgramsMakeTheSameRoundTrip) {
  // The same steps as above through the command line, with notes. The exit codes are asserted
  // because the comparison needs the files both programs write, and the import has to use the
  // table name that ImportedTable() expects.
  tarntest::RunResult exported = tarntest::RunProgram(
      tarntest::BuildProgram("tools/tarvalo-export"),
      {SourceTable(), "--topic", "1", "--branch", "--notes", "--format", "html", "--out", Exported().string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  tarntest::RunResult imported = tarntest::RunProgram(tarntest::BuildProgram("tools/tarvalo-kb-builder"),
                                                      {"--html", Exported().string(), "--out", Imported().string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
  ExpectSameBranch(true);
}

}  // namespace
}  // namespace tarvalo
