// TanlRuler: the geometry and behaviour of the horizontal ruler above a rich-text editor,
// without drawing: its bands, scale marks and margin edges, the three indent markers and the
// left block with the rules that accept a new position, the margins, and the dragging of
// markers and margins with snapping. A window draws what Bands, ScaleMarks and MarginEdges
// describe and passes the mouse on; the events report what changed.
//
// All positions are pixels from the ruler's left edge.
//
// Invariants:
//   - every marker position was accepted by its rule when it was set (the defaults are);
//   - dragKind_ is set only while a marker or margin drag is under way, and dragStart_ then
//     holds the markers' positions from when it began.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/rich_text_view.h"

namespace tarvalo {

// Kinds of markers in the events.
enum TIndentKind : int { ikFirst = 0, ikLeft = 1, ikRight = 2, ikBlock = 3 };
// Kinds of margins in the events.
enum TMarginKind : int { mkLeft = 0, mkRight = 1 };

inline constexpr int kMarkerWidth = 9;
inline constexpr int kMarginGrip = 2;  // how close to a margin edge the mouse grabs it

struct TRulerRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TRulerRect&) const = default;
  bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

enum class TRulerColor { Face, Shadow, Ruler };

struct TRulerBand {
  TRulerRect rect;
  TRulerColor color;
  bool operator==(const TRulerBand&) const = default;
};

struct TScaleMark {
  enum Kind { Number, Large, Small };
  int x = 0;
  Kind kind = Small;
  int number = 0;  // for Number: the value printed
  bool operator==(const TScaleMark&) const = default;
};

class TanlRuler {
 public:
  TanlRuler(int width = 463, int height = 25);

  // ---- Size and look ----
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height);
  int BorderLeft = 5, BorderUp = 5, BorderDown = 5, BorderRight = 5;
  int TabDist = 10;   // small marks every TabDist, numbers every 4 x TabDist
  int Factor = 1;     // multiplier of the printed numbers
  int RulerTab = 10;  // dragged markers and margins snap to multiples of it
  int MinIndentDist = 50;
  bool ShowSmallLines = true, ShowLargeLines = true, ShowIndents = true, ShowNumbers = true,
       ShowMarginHandlers = true;
  // Whether an editor is attached, over which a guide line follows a drag.
  bool HasGuideEditor = false;

  // ---- Markers and margins ----
  int IndentFirst() const { return indentFirst_; }
  int IndentLeft() const { return indentLeft_; }
  int IndentRight() const { return indentRight_; }
  // Each returns whether the value was accepted (an unchanged value is not).
  bool SetIndentFirst(int value);
  bool SetIndentLeft(int value);
  bool SetIndentRight(int value);
  int MarginLeft() const { return marginLeft_; }
  int MarginRight() const { return marginRight_; }
  bool SetMarginLeft(int value);
  bool SetMarginRight(int value);

  // Where each marker stands: the first-line marker hangs from the top, the left and right
  // markers stand at the bottom, the block sits under the left marker.
  TRulerRect MarkerRect(TIndentKind kind) const;
  // The marker under the point, the block before the left marker; none when no marker is there.
  std::optional<TIndentKind> MarkerAt(int x, int y) const;

  // ---- What is drawn ----
  std::vector<TRulerBand> Bands() const;
  std::vector<TScaleMark> ScaleMarks() const;
  // The 2-pixel lines at the inner margin edges: face colour, or shadow for a margin of 0.
  std::vector<TRulerBand> MarginEdges() const;

  // ---- Dragging ----
  // Presses the left button at ruler position x on the marker (not the press that follows a
  // double click).
  void BeginIndentDrag(TIndentKind kind, int x);
  // The mouse is at ruler position x.
  void MoveIndentDrag(int x);
  void EndIndentDrag();
  void IndentDblClick(TIndentKind kind);
  // The margin whose edge is within kMarginGrip pixels of x (with ShowMarginHandlers).
  std::optional<TMarginKind> MarginEdgeAt(int x) const;
  void BeginMarginDrag(TMarginKind kind);
  void MoveMarginDrag(int x);
  void EndMarginDrag();
  bool Dragging() const { return dragging_; }
  // While a marker drag lasts: where the dragged marker started (the outline drawn there).
  std::optional<TRulerRect> DragOutline() const;
  // While a drag lasts with an editor attached: the x of the guide line over the editor.
  std::optional<int> GuideLineX() const;

  // ---- Events ----
  std::function<void(TanlRuler&, int kind)> OnIndentChange, OnIndentDrag, OnIndentClick,
      OnIndentDblClick, OnMarginChange, OnMarginDrag, OnMarginClick;

 private:
  int Snap(int x) const;
  void SetIndentLeftAndBlock(int value);
  void Raise(const std::function<void(TanlRuler&, int)>& event, int kind);
  int MarkerPosition(TIndentKind kind) const;

  int width_;
  int height_;
  int marginLeft_ = 30;
  int marginRight_ = 20;
  int indentFirst_ = 45;
  int indentLeft_ = 45;
  int indentRight_ = 250;

  bool dragging_ = false;
  bool draggingMargin_ = false;
  int dragKind_ = 0;
  int dragPress_ = 0;  // the press position within the dragged marker
  int dragStart_[3] = {0, 0, 0};
};

// The settings of the rulers on the main window's text pages: margins of 20 and the markers
// at 2, 2 and 449 on a ruler of 463 x 25.
void ApplyMainWindowRulerSettings(TanlRuler& ruler);

// ---- The ruler and the paragraph at the caret ----

// Pixels per point at 96 dots per inch: the paragraph-to-ruler direction uses it on every
// screen.
inline constexpr int kPixelsPerPointNumerator = 4;
inline constexpr int kPixelsPerPointDenominator = 3;

// Puts the markers where the paragraph's indents (in points) are; clientWidth is the ruler's
// width. A position the ruler refuses leaves that marker.
void SetRulerFromParagraph(TanlRuler& ruler, const platform::ParagraphAttributes& paragraph,
                           int clientWidth);
// The paragraph's indents after the marker of that kind was released, with the screen's
// horizontal dots per inch. Halves round to even.
platform::ParagraphAttributes ParagraphFromRuler(const TanlRuler& ruler, int kind, double dpiX,
                                                 platform::ParagraphAttributes paragraph);

}  // namespace tarvalo
