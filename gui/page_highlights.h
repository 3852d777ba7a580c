// Marks of ranges of a page (the hits of a find or of a search) as extra selections of its
// QTextEdit: they change neither the text nor its formatting, and go when the text is
// replaced (ClearHighlightsOnChange).
#pragma once

#include <QColor>
#include <QTextEdit>
#include <vector>

#include "app/page_find.h"
#include "platform/ui/rich_text_view.h"

namespace tarvalo::gui {

// The colour of every hit, and of the one the find stands on.
QColor HitColor();
QColor CurrentHitColor();

// Marks the ranges (code points of view.Text()) in the editor showing the view; `current`
// indexes the range drawn as the current hit (none: no such range).
void HighlightRanges(const platform::RichTextView& view, QTextEdit& editor,
                     const std::vector<TTextRange>& ranges, int current = -1);
// The editor's marks go as soon as its text changes.
void ClearHighlightsOnChange(QTextEdit& editor);

}  // namespace tarvalo::gui
