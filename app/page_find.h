// Finding text in the Tutor, Example and Notes pages, and marking a search's hits in the page
// a result opens. Positions are those of platform::RichTextView (code points over its Text(),
// paragraph ends as one character); Utf16Ranges turns them into the UTF-16 positions of a
// Qt text document for highlighting.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_form.h"
#include "app/topic_text.h"

namespace tarvalo {

struct TTextRange {
  std::size_t start = 0;
  std::size_t length = 0;
  bool operator==(const TTextRange&) const = default;
};

// Every place of `typed` in `text` (both UTF-8), in order and not overlapping. Without
// matchCase, letters are compared by their simple case folding (one code point for one, so
// that the places stay those of the text). Nothing for an empty `typed`.
std::vector<TTextRange> FindInPage(std::string_view text, std::string_view typed, bool matchCase);

// Byte ranges [first, second) of `text` (as FindHits gives them) as code-point ranges.
std::vector<TTextRange> CodePointRanges(std::string_view text,
                                        const std::vector<std::pair<std::size_t, std::size_t>>& bytes);

// Code-point ranges of `text` as UTF-16 ranges (a code point above U+FFFF takes two units).
std::vector<TTextRange> Utf16Ranges(std::string_view text, const std::vector<TTextRange>& ranges);

// The hit that Next (F3) or Previous (Shift+F3) goes to from the selection
// [selStart, selStart + selLength): the first hit after the selection's start (at it, when
// nothing is selected), or the last one before it; round the end of the page when there is
// none that way. nullopt when there are no hits.
std::optional<std::size_t> NextHit(const std::vector<TTextRange>& hits, std::size_t selStart,
                                   std::size_t selLength, bool backwards);

// The right page that shows a matched field: the title and the tutorial on the Tutor page.
TRightPage PageOfField(TTopicField field);

}  // namespace tarvalo
