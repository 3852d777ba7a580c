// Arbitrary bytes read as rich text, shown in a QTextDocument and read back from it, on the
// offscreen platform: nothing crashes, what comes back keeps the model's invariants, writes as
// RTF that reads back the same, and goes through QTextDocument once more unchanged.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/rich_text_document_converter.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"

namespace {

namespace rt = platform::richtext;

// Qt needs its application object for fonts and images.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "rich_text_view_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* application = nullptr;
  if (application != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  application = new QGuiApplication(argc, argv);
  // Closed at exit, so that the leak checker sees Qt's fonts released.
  std::atexit([] {
    delete application;
    application = nullptr;
  });
}

bool KeepsInvariants(const rt::RichTextDocument& document) {
  for (const rt::Paragraph& paragraph : document.paragraphs) {
    for (std::size_t i = 0; i < paragraph.runs.size(); ++i) {
      const rt::Run& run = paragraph.runs[i];
      const rt::CharFormat& format = run.format;
      if (run.text.empty()) return false;
      if (i > 0 && paragraph.runs[i - 1].format == format) return false;
      if (document.fonts.empty() ? format.font != 0
                                 : format.font < 0 || static_cast<std::size_t>(format.font) >= document.fonts.size())
        return false;
      if (format.textColor != 0 && !document.ColorAt(format.textColor)) return false;
      if (format.backColor != 0 && !document.ColorAt(format.backColor)) return false;
      if (format.picture != 0 && (document.PictureAt(format.picture) == nullptr ||
                                  run.text != rt::kObjectCharacterUtf8))
        return false;
      if (!paragraph.format.tableRow && run.text.find(rt::kCellSeparator) != std::string::npos)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Qt lays out what it is given; long inputs only slow the search down.
  if (size > 64 * 1024) return 0;
  EnsureApplication();
  const rt::RichTextDocument model =
      rt::ReadRichText(std::string_view(reinterpret_cast<const char*>(data), size));
  QTextDocument document;
  tarvalo::gui::ToQTextDocument(model, document);
  const rt::RichTextDocument back = tarvalo::gui::FromQTextDocument(document);
  if (!KeepsInvariants(back)) std::abort();
  if (!(rt::ReadRtf(rt::WriteRtf(back)) == back)) std::abort();
  QTextDocument again;
  tarvalo::gui::ToQTextDocument(back, again);
  if (!(tarvalo::gui::FromQTextDocument(again) == back)) std::abort();
  return 0;
}
