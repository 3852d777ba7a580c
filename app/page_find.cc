/*
 * Finds typed text in a page and converts places between bytes, code points and UTF-16 units. The
 * search and the conversions all decode with U8_NEXT, so malformed bytes count alike and positions
 * from one function fit the next. Ranges from FindInPage or CodePointRanges suit Utf16Ranges only
 * together with the text they were made from. NextHit relies on the hits being in ascending order.
 */
#include "app/page_find.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tarvalo {

namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence counts as U+FFFD, as
// the views show it.
std::vector<UChar32> CodePoints(std::string_view text, bool fold) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    out.push_back(fold ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c);
  }
  return out;
}

}  // namespace

std::vector<TTextRange> FindInPage(std::string_view text, std::string_view typed, bool matchCase) {
  std::vector<TTextRange> hits;
  const std::vector<UChar32> needle = CodePoints(typed, !matchCase);
  // An empty needle has to stop here: std::search would match it on the spot and the loop would
  // never advance.
  if (needle.empty()) return hits;
  const std::vector<UChar32> haystack = CodePoints(text, !matchCase);
  auto from = haystack.begin();
  while (true) {
    const auto found = std::search(from, haystack.end(), needle.begin(), needle.end());
    if (found == haystack.end()) break;
    hits.push_back({static_cast<std::size_t>(found - haystack.begin()), needle.size()});
    // Going on from the end of the hit keeps hits from overlapping: "aa" in "aaaa" is found at 0
    // and 2, not at 1.
    from = found + static_cast<std::ptrdiff_t>(needle.size());
  }
  return hits;
}

std::vector<TTextRange> CodePointRanges(
    std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& bytes) {
  // The code-point index at each byte offset, counted in one pass.
  std::vector<std::size_t> index(text.size() + 1, 0);
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  std::size_t count = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    // Each byte of a sequence gets its character's index, so an offset inside a character falls
    // back to its start. For "aéb" the finished table is 0, 1, 1, 2, 3, and bytes [1, 3) become
    // start 1, length 1.
    for (int32_t b = start; b < i; ++b) index[static_cast<std::size_t>(b)] = count;
    ++count;
  }
  index[text.size()] = count;
  std::vector<TTextRange> out;
  for (const auto& [first, second] : bytes) {
    const std::size_t a = index[std::min(first, text.size())];
    const std::size_t b = index[std::min(second, text.size())];
    if (b > a) out.push_back({a, b - a});
  }
  return out;
}

std::vector<TTextRange> Utf16Ranges(std::string_view text, const std::vector<TTextRange>& ranges) {
  // The UTF-16 offset of each code point, and of the end.
  std::vector<std::size_t> offset;
  std::size_t units = 0;
  for (UChar32 c : CodePoints(text, false)) {
    offset.push_back(units);
    units += U16_LENGTH(c);
  }
  // The end entry serves ranges that reach the end of the text, and keeps `last` valid when the
  // text is empty.
  offset.push_back(units);
  const std::size_t last = offset.size() - 1;
  std::vector<TTextRange> out;
  for (const TTextRange& range : ranges) {
    const std::size_t a = offset[std::min(range.start, last)];
    const std::size_t b = offset[std::min(range.start + range.length, last)];
    out.push_back({a, b - a});
  }
  return out;
}

std::optional<std::size_t> NextHit(const std::vector<TTextRange>& hits, std::size_t selStart,
                                   std::size_t selLength, bool backwards) {
  if (hits.empty()) return std::nullopt;
  if (backwards) {
    for (std::size_t i = hits.size(); i-- > 0;) {
      if (hits[i].start < selStart) return i;
    }
    return hits.size() - 1;
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // A selected hit starts at selStart, so the strict comparison steps past it. With hits at 3
    // and 8 and the one at 3 selected, this returns index 1; from 8 the search wraps to index 0.
    if (hits[i].start > selStart || (selLength == 0 && hits[i].start == selStart)) return i;
  }
  return 0;
}

TRightPage PageOfField(TTopicField field) {
  switch (field) {
    case TTopicField::Example:
      return rpExample;
    case TTopicField::Notes:
      return rpNotes;
    case TTopicField::Title:
    case TTopicField::Tutorial:
      break;
  }
  return rpTutor;
}

}  // namespace tarvalo
