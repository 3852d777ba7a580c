// Reading and writing a tutorial-like RTF document of about 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

using namespace platform::richtext;

// Paragraphs of prose with bold, italic and coloured words, accents, a bullet list and tabs,
// repeated until the RTF is about `targetBytes` long.
RichTextDocument TutorialDocument(std::size_t targetBytes) {
  RichTextDocument document;
  document.fonts = {{"Arial", FontFamily::Swiss, 0, 2}, {"Courier New", FontFamily::Modern, 0, 1}};
  document.colors = {{255, 0, 0}, {0, 0, 128}};
  const CharFormat plain{.sizeHalfPoints = 20};
  CharFormat bold = plain, code = plain, red = plain;
  bold.bold = true;
  code.font = 1;
  red.textColor = 1;
  ParagraphFormat bullet;
  bullet.list = ListKind::Bullet;
  // The negative first-line indent makes a hanging indent: the first line starts at 720 - 360 =
  // 360, the following lines at 720.
  bullet.leftIndent = 720;
  bullet.firstIndent = -360;
  std::size_t approximate = 0;
  // Stops once the estimate reaches the target: for 1 << 20 bytes at 212 each, after 4947
  // paragraphs. A target of 0 gives a document without paragraphs.
  for (int i = 0; approximate < targetBytes; ++i) {
    Paragraph paragraph;
    // Paragraphs 3, 7, 11 and so on are bullets, one in four.
    paragraph.format = i % 4 == 3 ? bullet : ParagraphFormat{};
    paragraph.runs = {Run{"A binary search halves the range at each step; ", plain},
                      Run{"the array must be sorted", bold},
                      Run{" (caf\u00e9, na\u00efve: \u20ac 5). Call ", plain},
                      Run{"bsearch(key, base, n, size, cmp)\t", code},
                      Run{"and check for NULL.", red}};
    approximate += 212;  // RTF bytes of one such paragraph, near enough
    document.paragraphs.push_back(std::move(paragraph));
  }
  return document;
}

void BM_ReadRtf(benchmark::State& state) {
  // The document is built and written once before the loop, so only reading is timed.
  const std::string rtf = WriteRtf(TutorialDocument(1 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(ReadRtf(rtf));
  // Uses the true length of the RTF, not the estimate that sized the document.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
  state.counters["rtf_bytes"] = static_cast<double>(rtf.size());
}
BENCHMARK(BM_ReadRtf)->Unit(benchmark::kMillisecond);

void BM_WriteRtf(benchmark::State& state) {
  const RichTextDocument document = TutorialDocument(1 << 20);
  // Kept outside the loop because each string is destroyed at the end of its iteration, while the
  // length is needed afterwards. The document does not change, so the last length holds for all
  // iterations.
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string rtf = WriteRtf(document);
    size = rtf.size();
    benchmark::DoNotOptimize(rtf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
