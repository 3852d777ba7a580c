/*
 * Holds a ruler's margins and indent markers in pixels, works out the shapes to draw, and turns
 * pointer movement into new positions. MarkerAt or MarginEdgeAt tells what lies under the pointer;
 * a drag then runs through the matching Begin, Move and End calls, which share the dragging_,
 * draggingMargin_ and dragKind_ state. Moves go through the setters, which refuse a bad value
 * instead of clamping it and raise drag events only during a drag. The free functions at the end
 * convert between marker pixels and paragraph indents in points.
 */
#include "app/ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvalo {

TanlRuler::TanlRuler(int width, int height) : width_(width), height_(height) {}

void TanlRuler::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

// Returns false and changes nothing when the value is unchanged, out of range, or not more than
// MinIndentDist left of the right indent. The check uses the current width and right indent, so
// the order in which a caller sets these matters.
bool TanlRuler::SetIndentFirst(int value) {
  if (value == indentFirst_ || value < 0 || value >= width_ - 4 ||
      indentRight_ - value <= MinIndentDist) {
    return false;
  }
  indentFirst_ = value;
  if (dragging_) Raise(OnIndentDrag, ikFirst);
  return true;
}

bool TanlRuler::SetIndentLeft(int value) {
  if (value == indentLeft_ || value < 0 || value >= width_ - 4 ||
      indentRight_ - value <= MinIndentDist) {
    return false;
  }
  indentLeft_ = value;
  if (dragging_) Raise(OnIndentDrag, ikLeft);
  return true;
}

// The right indent has to clear both the left and the first-line indent, since either of them may
// be the one further right.
bool TanlRuler::SetIndentRight(int value) {
  if (value == indentRight_ || value < 0 || value >= width_ - 4 ||
      value - indentLeft_ <= MinIndentDist || value - indentFirst_ <= MinIndentDist) {
    return false;
  }
  indentRight_ = value;
  if (dragging_) Raise(OnIndentDrag, ikRight);
  return true;
}

bool TanlRuler::SetMarginLeft(int value) {
  if (value == marginLeft_ || value < 0 ||
      value > width_ - marginRight_ - BorderRight - BorderLeft) {
    return false;
  }
  // Indents are measured from the ruler's left side, not from the margin, so they must shift with
  // it: going from margin 20 to 30 moves a first indent at 25 to 35. The fields are written
  // directly, so OnIndentDrag is not raised; the move is reported as a margin drag.
  int shift = value - marginLeft_;
  marginLeft_ = value;
  indentFirst_ += shift;
  indentLeft_ += shift;
  if (dragging_) Raise(OnMarginDrag, mkLeft);
  return true;
}

bool TanlRuler::SetMarginRight(int value) {
  if (value == marginRight_ || value < 0 ||
      value > width_ - marginLeft_ - BorderLeft - BorderRight) {
    return false;
  }
  // The right margin is measured from the right border, so the sign is reversed: growing it from
  // 20 to 30 gives a shift of -10 and moves the right indent left.
  int shift = marginRight_ - value;
  marginRight_ = value;
  indentRight_ += shift;
  if (dragging_) Raise(OnMarginDrag, mkRight);
  return true;
}

int TanlRuler::MarkerPosition(TIndentKind kind) const {
  switch (kind) {
    case ikFirst:
      return indentFirst_;
    case ikRight:
      return indentRight_;
    case ikLeft:
    case ikBlock:
      break;
  }
  return indentLeft_;
}

TRulerRect TanlRuler::MarkerRect(TIndentKind kind) const {
  // The inner std::max keeps the upper bound from dropping below 0 on a very low ruler; std::clamp
  // requires its bounds to be in order.
  int bottomTop = std::clamp(height_ - BorderDown - 8, 0, std::max(0, height_ - 13));
  switch (kind) {
    case ikFirst:
      return {indentFirst_, std::clamp(BorderUp - 3, 0, std::max(0, height_ - 8)), kMarkerWidth, 8};
    case ikLeft:
      return {indentLeft_, bottomTop, kMarkerWidth, 8};
    case ikRight:
      return {indentRight_, bottomTop, kMarkerWidth, 8};
    case ikBlock:
      break;
  }
  return {indentLeft_, bottomTop + 8, kMarkerWidth, 7};
}

std::optional<TIndentKind> TanlRuler::MarkerAt(int x, int y) const {
  if (!ShowIndents) return std::nullopt;
  // Where marker rectangles overlap, the earlier kind in this list is the one picked up.
  for (TIndentKind kind : {ikFirst, ikBlock, ikLeft, ikRight}) {
    if (MarkerRect(kind).Contains(x, y)) return kind;
  }
  return std::nullopt;
}

// The borders, the two margins and the area between them tile the ruler. SetSize can make the
// width smaller than borders and margins together, so the middle band's width is held at 0 or
// more.
std::vector<TRulerBand> TanlRuler::Bands() const {
  int innerHeight = height_ - BorderUp - BorderDown;
  int middle = width_ - BorderLeft - BorderRight - marginLeft_ - marginRight_;
  return {
      {{0, 0, width_, BorderUp}, TRulerColor::Face},
      {{0, height_ - BorderDown, width_, BorderDown}, TRulerColor::Face},
      {{0, BorderUp, BorderLeft, innerHeight}, TRulerColor::Face},
      {{width_ - BorderRight, BorderUp, BorderRight, innerHeight}, TRulerColor::Face},
      {{BorderLeft, BorderUp, marginLeft_, innerHeight}, TRulerColor::Shadow},
      {{width_ - BorderRight - marginRight_, BorderUp, marginRight_, innerHeight},
       TRulerColor::Shadow},
      {{BorderLeft + marginLeft_, BorderUp, std::max(0, middle), innerHeight}, TRulerColor::Ruler},
  };
}

std::vector<TRulerBand> TanlRuler::MarginEdges() const {
  if (!ShowMarginHandlers) return {};
  int innerHeight = height_ - BorderUp - BorderDown;
  auto color = [](int margin) { return margin != 0 ? TRulerColor::Face : TRulerColor::Shadow; };
  return {
      {{BorderLeft + marginLeft_ - 1, BorderUp, 2, innerHeight}, color(marginLeft_)},
      {{width_ - BorderRight - marginRight_ - 1, BorderUp, 2, innerHeight}, color(marginRight_)},
  };
}

// Marks are placed by distance from the left margin's edge, counted in both directions. With
// TabDist 8, distance 32 gets the number 1 * Factor, 16 a large line, and 8 and 24 small lines.
// The origin gets no number, but with numbers off it gets a large line like the other number
// places. A TabDist of 0 or less is turned away first because it would end up as a divisor.
std::vector<TScaleMark> TanlRuler::ScaleMarks() const {
  std::vector<TScaleMark> marks;
  if (TabDist <= 0) return marks;
  int origin = BorderLeft + marginLeft_;
  int numberStep = 4 * TabDist;
  for (int x = BorderLeft; x <= width_ - BorderRight - 1; ++x) {
    int d = std::abs(x - origin);
    if (d % numberStep == 0) {
      if (ShowNumbers) {
        if (d != 0) marks.push_back({x, TScaleMark::Number, d / numberStep * Factor});
      } else if (ShowLargeLines) {
        marks.push_back({x, TScaleMark::Large, 0});
      }
    } else if (d % numberStep == 2 * TabDist) {
      if (ShowLargeLines) marks.push_back({x, TScaleMark::Large, 0});
    } else if (d % (2 * TabDist) == TabDist) {
      if (ShowSmallLines) marks.push_back({x, TScaleMark::Small, 0});
    }
  }
  return marks;
}

// Integer division drops the remainder toward zero: with RulerTab 8, 23 becomes 16 and -5 becomes
// 0. A RulerTab of 0 or less turns snapping off.
int TanlRuler::Snap(int x) const { return RulerTab > 0 ? RulerTab * (x / RulerTab) : x; }

void TanlRuler::Raise(const std::function<void(TanlRuler&, int)>& event, int kind) {
  if (event) event(*this, kind);
}

void TanlRuler::BeginIndentDrag(TIndentKind kind, int x) {
  dragging_ = true;
  draggingMargin_ = false;
  dragKind_ = kind;
  // Remembering where inside the marker the press fell keeps the marker from jumping to the
  // pointer on the first move.
  dragPress_ = x - MarkerPosition(kind);
  dragStart_[ikFirst] = indentFirst_;
  dragStart_[ikLeft] = indentLeft_;
  dragStart_[ikRight] = indentRight_;
  Raise(OnIndentClick, kind);
}

void TanlRuler::MoveIndentDrag(int x) {
  if (!dragging_ || draggingMargin_) return;
  auto kind = static_cast<TIndentKind>(dragKind_);
  // Adding the marker's position back below leaves x - dragPress_. Pressed at 33 on a marker at
  // 30, the offset is 3; moving to 50 asks for 47, which a RulerTab of 8 snaps to 40.
  int withinMarker = x - MarkerPosition(kind);
  switch (kind) {
    case ikFirst:
      SetIndentFirst(Snap(withinMarker + indentFirst_ - dragPress_));
      break;
    case ikLeft:
      SetIndentLeft(Snap(withinMarker + indentLeft_ - dragPress_));
      break;
    case ikRight:
      SetIndentRight(Snap(withinMarker + indentRight_ - dragPress_));
      break;
    case ikBlock: {
      // Worked out before SetIndentLeft, because that call can raise OnIndentDrag, whose handler
      // receives the ruler and may change it.
      int first = Snap(withinMarker + indentFirst_ - dragPress_);
      SetIndentLeft(Snap(withinMarker + indentLeft_ - dragPress_));
      SetIndentFirst(first);
      break;
    }
  }
}

void TanlRuler::EndIndentDrag() {
  if (!dragging_ || draggingMargin_) return;
  // Cleared before the event, so that setters called from its handler do not raise drag events.
  dragging_ = false;
  Raise(OnIndentChange, dragKind_);
}

void TanlRuler::IndentDblClick(TIndentKind kind) { Raise(OnIndentDblClick, kind); }

std::optional<TMarginKind> TanlRuler::MarginEdgeAt(int x) const {
  if (!ShowMarginHandlers) return std::nullopt;
  if (std::abs(x - (BorderLeft + marginLeft_)) <= kMarginGrip) return mkLeft;
  if (std::abs(x - (width_ - BorderRight - marginRight_)) <= kMarginGrip) return mkRight;
  return std::nullopt;
}

void TanlRuler::BeginMarginDrag(TMarginKind kind) {
  dragging_ = true;
  draggingMargin_ = true;
  // dragKind_ holds a margin kind or an indent kind; draggingMargin_ tells which, so the two are
  // set together.
  dragKind_ = kind;
  Raise(OnMarginClick, kind);
}

void TanlRuler::MoveMarginDrag(int x) {
  if (!dragging_ || !draggingMargin_) return;
  if (dragKind_ == mkLeft) {
    // The margin's width is what gets snapped, counted from its own border, so the edge goes to
    // the pointer's place without a press offset.
    SetMarginLeft(Snap(x - BorderLeft));
  } else {
    SetMarginRight(Snap(width_ - BorderRight - x));
  }
}

void TanlRuler::EndMarginDrag() {
  if (!dragging_ || !draggingMargin_) return;
  dragging_ = false;
  draggingMargin_ = false;
  Raise(OnMarginChange, dragKind_);
}

std::optional<TRulerRect> TanlRuler::DragOutline() const {
  if (!dragging_ || draggingMargin_) return std::nullopt;
  auto kind = static_cast<TIndentKind>(dragKind_);
  TRulerRect rect = MarkerRect(kind);
  // The outline stays where the drag began while the marker moves. BeginIndentDrag stores no entry
  // for the block, which shares the left indent's position.
  rect.x = dragStart_[kind == ikBlock ? ikLeft : kind];
  return rect;
}

std::optional<int> TanlRuler::GuideLineX() const {
  if (!dragging_ || !HasGuideEditor) return std::nullopt;
  if (draggingMargin_) {
    return dragKind_ == mkLeft ? BorderLeft + marginLeft_ : width_ - BorderRight - marginRight_;
  }
  return MarkerPosition(static_cast<TIndentKind>(dragKind_)) + 4;
}

void ApplyMainWindowRulerSettings(TanlRuler& ruler) {
  // The size comes first because the setters check against the width: 449 passes as it is below
  // 463 - 4. The margins come before the indents because changing a margin shifts them.
  ruler.SetSize(463, 25);
  ruler.SetMarginLeft(20);
  ruler.SetMarginRight(20);
  ruler.SetIndentFirst(2);
  ruler.SetIndentLeft(2);
  ruler.SetIndentRight(449);
}

void SetRulerFromParagraph(TanlRuler& ruler, const platform::ParagraphAttributes& paragraph,
                           int clientWidth) {
  auto toPixels = [](int points) {
    return points * kPixelsPerPointNumerator / kPixelsPerPointDenominator;
  };
  ruler.SetIndentFirst(toPixels(paragraph.firstIndent) + 2);
  // leftIndent counts from the first line's indent, so the two are added to place the marker;
  // ParagraphFromRuler takes the difference again.
  ruler.SetIndentLeft(toPixels(paragraph.leftIndent + paragraph.firstIndent) + 2);
  ruler.SetIndentRight(clientWidth - toPixels(paragraph.rightIndent + 6) - 6);
}

// Changes only the fields that the dragged marker affects and returns the rest as passed in. At 96
// dpi, with margin 20, first indent 28 and left indent 52, first is 8 * 72 / 96 + 4 = 10 and left
// is 24 * 72 / 96 = 18. dpiX must not be 0.
platform::ParagraphAttributes ParagraphFromRuler(const TanlRuler& ruler, int kind, double dpiX,
                                                 platform::ParagraphAttributes paragraph) {
  // Pixels to points is pixels * 72 / dpi; computed in that order so that whole results stay
  // whole. nearbyint rounds halves to even.
  auto toPoints = [dpiX](double pixels) { return pixels * 72.0 / dpiX; };
  auto round = [](double value) { return static_cast<int>(std::nearbyint(value)); };
  int first = round(toPoints(ruler.IndentFirst() - ruler.MarginLeft()) + 4);
  int left = round(toPoints(ruler.IndentLeft() - ruler.IndentFirst()));
  switch (kind) {
    case ikFirst:
      paragraph.firstIndent = first;
      // Moving the first-line marker changes the distance to a left marker that stayed put, so
      // leftIndent has to be stored again too.
      paragraph.leftIndent = left;
      break;
    case ikLeft:
      paragraph.leftIndent = left;
      break;
    case ikRight:
      paragraph.rightIndent =
          round(toPoints(ruler.Width() - ruler.MarginRight() - ruler.IndentRight() - 4));
      break;
    case ikBlock:
      paragraph.firstIndent = first;
      break;
    default:
      break;
  }
  return paragraph;
}

}  // namespace tarvalo
