// Loading a tutorial into the rich-text control and showing it: a 1 MB RTF tutorial, and each
// tutorial of the sample knowledge base (a topic switch loads one). Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/qt_rich_text_view.h"
#include "gui/rich_text_document_converter.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

namespace rt = platform::richtext;

// A tutorial as the knowledge base holds them: headings, prose with bold, italic, coloured and
// linked words, bullet lists, a table and a code example per section, and a picture, repeated
// until the RTF is about `targetBytes` long.
std::string TutorialRtf(std::size_t targetBytes) {
  rt::RichTextDocument document;
  document.fonts = {{"Arial", rt::FontFamily::Swiss, 0, 2}, {"Courier New", rt::FontFamily::Modern, 0, 1}};
  document.colors = {{255, 0, 0}, {0, 0, 192}};
  QImage pixels(32, 16, QImage::Format_RGB32);
  pixels.fill(QColor(30, 90, 200));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  pixels.save(&buffer, "PNG");
  document.pictures.push_back(rt::Picture{.kind = rt::PictureKind::Png, .width = 32, .height = 16,
                                          .goalWidth = 1440, .goalHeight = 720, .data = png.toStdString()});
  const rt::CharFormat plain{.sizeHalfPoints = 20};
  rt::CharFormat heading = plain, bold = plain, code = plain, red = plain, link = plain, picture = plain;
  heading.bold = bold.bold = true;
  heading.sizeHalfPoints = 32;
  code.font = 1;
  red.textColor = 1;
  link.textColor = 2;
  link.underline = true;
  link.link = "http://www.tarvalo.org/search";
  picture.picture = 1;
  rt::ParagraphFormat bullet;
  bullet.list = rt::ListKind::Bullet;
  bullet.leftIndent = 720;
  bullet.firstIndent = -360;
  rt::ParagraphFormat row;
  row.tableRow = rt::TableRow{0, 108, {2000, 4000, 6000}, true};
  rt::ParagraphFormat codeBlock;
  codeBlock.leftIndent = 360;
  std::string rtf;
  for (int section = 0; rtf.size() < targetBytes; ++section) {
    document.paragraphs.push_back({{}, {{"Section " + std::to_string(section) + ": binary search", heading}}});
    for (int i = 0; i < 6; ++i) {
      document.paragraphs.push_back(
          {i % 3 == 2 ? bullet : rt::ParagraphFormat{},
           {{"A binary search halves the range at each step; ", plain},
            {"the array must be sorted", bold},
            {" (caf\u00e9, na\u00efve: \u20ac 5), see ", plain},
            {"the search page", link},
            {" or www.tarvalo.org/bsearch. Call ", plain},
            {"bsearch(key, base, n, size, cmp)", code},
            {" and check for NULL.", red}}});
    }
    for (int i = 0; i < 3; ++i) {
      document.paragraphs.push_back({row, {{"n = " + std::to_string(i) + "\aO(log n)\acomparisons", plain}}});
    }
    document.paragraphs.push_back(
        {codeBlock, {{"int lo = 0, hi = n - 1;\vwhile (lo <= hi) {\v\tint mid = lo + (hi - lo) / 2;\v}", code}}});
    if (section % 10 == 0) document.paragraphs.push_back({{}, {{"\uFFFC", picture}}});
    if (section % 50 == 49) rtf = rt::WriteRtf(document);
  }
  return rt::WriteRtf(document);
}

// Loads the bytes and paints what the window shows of them (Qt lays out as far as that needs);
// with `fullLayout`, lays out the whole text first, as scrolling to its end would.
void LoadAndShow(tarvalo::gui::QtRichTextView& view, const std::string& bytes,
                 bool fullLayout = false) {
  view.LoadFromBytes(bytes);
  QCoreApplication::processEvents();  // the links detected are drawn after the load
  if (fullLayout) benchmark::DoNotOptimize(view.Widget()->document()->size());
  benchmark::DoNotOptimize(view.Widget()->viewport()->grab());
}

tarvalo::gui::QtRichTextView& ShownView() {
  static tarvalo::gui::QtRichTextView* view = [] {
    auto* created = new tarvalo::gui::QtRichTextView;
    created->SetReadOnly(true);
    created->SetAutoLinkDetection(true);
    created->Widget()->resize(700, 500);
    created->Widget()->show();
    return created;
  }();
  return *view;
}

void BM_LoadMegabyteTutorial(benchmark::State& state) {
  const std::string rtf = TutorialRtf(1 << 20);
  tarvalo::gui::QtRichTextView& view = ShownView();
  for (auto _ : state) LoadAndShow(view, rtf);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["rtf_bytes"] = static_cast<double>(rtf.size());
}
BENCHMARK(BM_LoadMegabyteTutorial)->Unit(benchmark::kMillisecond);

void BM_LoadMegabyteTutorialFullLayout(benchmark::State& state) {
  const std::string rtf = TutorialRtf(1 << 20);
  tarvalo::gui::QtRichTextView& view = ShownView();
  for (auto _ : state) LoadAndShow(view, rtf, true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_LoadMegabyteTutorialFullLayout)->Unit(benchmark::kMillisecond);

// The parts of a load: reading the RTF into the model, and the model into a QTextDocument that
// no window shows.
void BM_ConvertMegabyteTutorial(benchmark::State& state) {
  const std::string rtf = TutorialRtf(1 << 20);
  const rt::RichTextDocument model = rt::ReadRtf(rtf);
  for (auto _ : state) {
    QTextDocument document;
    tarvalo::gui::ToQTextDocument(model, document);
    benchmark::DoNotOptimize(document.characterCount());
  }
}
BENCHMARK(BM_ConvertMegabyteTutorial)->Unit(benchmark::kMillisecond);

void BM_ReadMegabyteTutorial(benchmark::State& state) {
  const std::string rtf = TutorialRtf(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(rt::ReadRtf(rtf));
}
BENCHMARK(BM_ReadMegabyteTutorial)->Unit(benchmark::kMillisecond);

std::vector<std::string> SampleTutorials() {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TARVALO_SAMPLES_DIR)) {
    if (entry.path().filename() != "tutorial.rtf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return texts;
}

// One topic switch after another over the sample's tutorials; the time is per tutorial.
void BM_SwitchSampleTutorials(benchmark::State& state) {
  const std::vector<std::string> tutorials = SampleTutorials();
  if (tutorials.empty()) {
    state.SkipWithError("no sample tutorials");
    return;
  }
  std::size_t largest = 0;
  for (const std::string& text : tutorials) largest = std::max(largest, text.size());
  tarvalo::gui::QtRichTextView& view = ShownView();
  std::size_t next = 0;
  for (auto _ : state) {
    LoadAndShow(view, tutorials[next]);
    next = (next + 1) % tutorials.size();
  }
  state.counters["tutorials"] = static_cast<double>(tutorials.size());
  state.counters["largest_bytes"] = static_cast<double>(largest);
}
BENCHMARK(BM_SwitchSampleTutorials)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
