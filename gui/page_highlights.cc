#include "gui/page_highlights.h"

#include <QTextCursor>

namespace tarvalo::gui {

QColor HitColor() { return QColor(255, 236, 140); }
QColor CurrentHitColor() { return QColor(255, 170, 60); }

void HighlightRanges(const platform::RichTextView& view, QTextEdit& editor,
                     const std::vector<TTextRange>& ranges, int current) {
  const std::vector<TTextRange> units = Utf16Ranges(view.Text(), ranges);
  QList<QTextEdit::ExtraSelection> marks;
  for (std::size_t i = 0; i < units.size(); ++i) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(editor.document());
    mark.cursor.setPosition(static_cast<int>(units[i].start));
    mark.cursor.setPosition(static_cast<int>(units[i].start + units[i].length),
                            QTextCursor::KeepAnchor);
    mark.format.setBackground(static_cast<int>(i) == current ? CurrentHitColor() : HitColor());
    mark.format.setForeground(QColor(Qt::black));
    marks.append(mark);
  }
  editor.setExtraSelections(marks);
}

void ClearHighlightsOnChange(QTextEdit& editor) {
  QObject::connect(&editor, &QTextEdit::textChanged, &editor, [&editor] {
    if (!editor.extraSelections().isEmpty()) editor.setExtraSelections({});
  });
}

}  // namespace tarvalo::gui
