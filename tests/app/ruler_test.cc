// The ruler's markers, margins, drawing geometry, drags and its mapping to the paragraph.
#include "app/ruler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvalo {
namespace {

// A ruler as the main window has it: 463 x 25, margins 20, markers at 2, 2 and 449.
TanlRuler MainRuler() {
  // The ruler comes back by value and a new one is built on each call, so a test can move its
  // markers without touching another test's ruler.
  TanlRuler ruler;
  ApplyMainWindowRulerSettings(ruler);
  return ruler;
}

// Records the ruler's events as "name:kind".
struct EventLog {
  // Kept in the order in which the events arrive; the tests compare the whole vector, so an extra
  // event or a changed order fails them.
  std::vector<std::string> events;
  void Attach(TanlRuler& ruler) {
    // Returns a handler for the given name. The handler keeps a pointer to this log, so the log
    // has to stay where it is while the ruler can still raise events. The name is a string
    // literal, so holding just its pointer is enough.
    auto record = [this](const char* name) {
      return [this, name](TanlRuler&, int kind) {
        // The kind is logged as its number. For markers, 0 is ikFirst, 1 is ikLeft, 2 is ikRight
        // and 3 is ikBlock; for margins, 0 is mkLeft and 1 is mkRight.
        events.push_back(std::string(name) + ":" + std::to_string(kind));
      };
    };
    ruler.OnIndentChange = record("change");
    ruler.OnIndentDrag = record("drag");
    ruler.OnIndentClick = record("click");
    ruler.OnIndentDblClick = record("dblclick");
    ruler.OnMarginChange = record("marginchange");
    ruler.OnMarginDrag = record("margindrag");
    ruler.OnMarginClick = record("marginclick");
  }
};

TEST(RulerTest, DefaultsAndMainWindowSettings) {
  TanlRuler ruler;
  EXPECT_EQ(ruler.MarginLeft(), 30);
  EXPECT_EQ(ruler.MarginRight(), 20);
  EXPECT_EQ(ruler.IndentFirst(), 45);
  EXPECT_EQ(ruler.IndentLeft(), 45);
  EXPECT_EQ(ruler.IndentRight(), 250);
  TanlRuler main = MainRuler();
  EXPECT_EQ(main.MarginLeft(), 20);
  EXPECT_EQ(main.MarginRight(), 20);
  EXPECT_EQ(main.IndentFirst(), 2);
  EXPECT_EQ(main.IndentLeft(), 2);
  EXPECT_EQ(main.IndentRight(), 449);
}

// A setter returns whether it took the value. Refused are negative values, the present value and
// places that bring a left marker within 50 pixels of the right one. The right marker must also
// stay below width - 4, here 463 - 4 = 459.
TEST(RulerTest, MarkerAcceptanceRules) {
  struct Case {
    TIndentKind kind;
    int value;
    bool accepted;
    const char* why;
  } cases[] = {
      {ikFirst, 400, false, "449 - 400 = 49 is not more than 50"},
      {ikFirst, 398, true, "449 - 398 = 51"},
      {ikFirst, 399, false, "a distance of exactly 50 is refused"},
      {ikFirst, -1, false, "negative"},
      {ikFirst, 0, true, "0 is allowed"},
      {ikFirst, 2, false, "unchanged"},
      {ikLeft, 398, true, "against the right marker"},
      {ikLeft, 400, false, "too close to the right marker"},
      {ikRight, 458, true, "less than width - 4"},
      {ikRight, 459, false, "not less than width - 4"},
      {ikRight, 52, false, "only 50 past the markers"},
      {ikRight, 53, true, "51 past the markers"},
      {ikRight, -5, false, "negative"},
  };
  // A new ruler for each case, since the expected answers count from markers at 2, 2 and 449; an
  // accepted move left over from an earlier case would change the distances.
  for (const Case& c : cases) {
    TanlRuler ruler = MainRuler();
    bool accepted = c.kind == ikFirst  ? ruler.SetIndentFirst(c.value)
                    : c.kind == ikLeft ? ruler.SetIndentLeft(c.value)
                                       : ruler.SetIndentRight(c.value);
    EXPECT_EQ(accepted, c.accepted) << c.why;
    int now = c.kind == ikFirst  ? ruler.IndentFirst()
              : c.kind == ikLeft ? ruler.IndentLeft()
                                 : ruler.IndentRight();
    // A refused value must leave the marker where it started: 449 for the right one, 2 for the two
    // others.
    int before = c.kind == ikRight ? 449 : 2;
    EXPECT_EQ(now, c.accepted ? c.value : before) << c.why;
  }
}

// The left marker is still at 2 and would allow 150. The first-line marker at 100 decides: 150 -
// 100 = 50 is refused and 151 gives the needed 51.
TEST(RulerTest, RightMarkerKeepsItsDistanceFromBothLeftMarkers) {
  TanlRuler ruler = MainRuler();
  ASSERT_TRUE(ruler.SetIndentFirst(100));
  EXPECT_FALSE(ruler.SetIndentRight(150)) << "the first-line marker is at 100";
  EXPECT_TRUE(ruler.SetIndentRight(151));
}

// Markers are kept as places on the ruler, so a margin change has to carry them along. The left
// margin grows by 30 and takes the first-line marker from 40 to 70 and the left one from 2 to 32.
// The right margin grows by 20 and pulls the right marker from 449 to 429.
TEST(RulerTest, MarginsShiftTheMarkers) {
  TanlRuler ruler = MainRuler();
  ASSERT_TRUE(ruler.SetIndentFirst(40));
  EXPECT_TRUE(ruler.SetMarginLeft(50));
  EXPECT_EQ(ruler.IndentFirst(), 70);
  EXPECT_EQ(ruler.IndentLeft(), 32);
  EXPECT_EQ(ruler.IndentRight(), 449);
  EXPECT_TRUE(ruler.SetMarginRight(40));
  EXPECT_EQ(ruler.IndentRight(), 429);

  // Both margins start at 20, so 20 is refused as unchanged. The highest value taken is 433 on
  // either side. Just the return value is checked here, not where the markers end up.
  struct Case {
    bool left;
    int value;
    bool accepted;
  } cases[] = {{true, -1, false},  {true, 20, false},  {true, 433, true},  {true, 434, false},
               {false, -1, false}, {false, 20, false}, {false, 433, true}, {false, 434, false}};
  for (const Case& c : cases) {
    TanlRuler fresh = MainRuler();
    bool accepted = c.left ? fresh.SetMarginLeft(c.value) : fresh.SetMarginRight(c.value);
    EXPECT_EQ(accepted, c.accepted) << (c.left ? "left " : "right ") << c.value;
  }
}

// The rectangles are x, y, width and height. The block handle starts at y 20, right where the left
// marker's 12 + 8 ends, and shares its x, so at x = 5 it is y alone that tells the three markers
// on the left apart.
TEST(RulerTest, MarkerPlaces) {
  TanlRuler ruler = MainRuler();
  EXPECT_EQ(ruler.MarkerRect(ikFirst), (TRulerRect{2, 2, 9, 8}));
  EXPECT_EQ(ruler.MarkerRect(ikLeft), (TRulerRect{2, 12, 9, 8}));
  EXPECT_EQ(ruler.MarkerRect(ikBlock), (TRulerRect{2, 20, 9, 7}));
  EXPECT_EQ(ruler.MarkerRect(ikRight), (TRulerRect{449, 12, 9, 8}));
  EXPECT_EQ(ruler.MarkerAt(5, 4), ikFirst);
  EXPECT_EQ(ruler.MarkerAt(5, 15), ikLeft);
  EXPECT_EQ(ruler.MarkerAt(5, 22), ikBlock);
  EXPECT_EQ(ruler.MarkerAt(450, 13), ikRight);
  EXPECT_EQ(ruler.MarkerAt(200, 13), std::nullopt);

  // Small rulers keep the markers inside.
  ruler.BorderUp = 1;
  // With BorderUp down to 1 the first-line marker moves up from y 2, but it stops at the ruler's
  // top edge.
  ruler.BorderDown = 0;
  EXPECT_EQ(ruler.MarkerRect(ikFirst).y, 0);
  // A height of 15 leaves the left marker 15 - 13 = 2 as its lowest y, in place of 12.
  ruler.SetSize(463, 15);
  EXPECT_EQ(ruler.MarkerRect(ikLeft).y, 2) << "at most height - 13";
}

// The last three bands divide the width between the 5 pixel borders without a gap: the left margin
// covers 5 to 25, the middle 25 to 438 and the right margin 438 to 458, which is 463 - 5. The
// edges are 2 pixels wide and straddle the joints, so they start at 24 and 437.
TEST(RulerTest, BandsAndMarginEdges) {
  TanlRuler ruler = MainRuler();
  std::vector<TRulerBand> bands = ruler.Bands();
  ASSERT_EQ(bands.size(), 7u);
  EXPECT_EQ(bands[4], (TRulerBand{{5, 5, 20, 15}, TRulerColor::Shadow}));
  EXPECT_EQ(bands[5], (TRulerBand{{438, 5, 20, 15}, TRulerColor::Shadow}));
  EXPECT_EQ(bands[6], (TRulerBand{{25, 5, 413, 15}, TRulerColor::Ruler}));
  std::vector<TRulerBand> edges = ruler.MarginEdges();
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0], (TRulerBand{{24, 5, 2, 15}, TRulerColor::Face}));
  EXPECT_EQ(edges[1], (TRulerBand{{437, 5, 2, 15}, TRulerColor::Face}));

  // An edge stays in the list when its margin is 0 and just changes its colour, so index 1 still
  // means the right edge.
  ASSERT_TRUE(ruler.SetMarginLeft(0));
  EXPECT_EQ(ruler.MarginEdges()[0].color, TRulerColor::Shadow) << "a margin of 0";
  EXPECT_EQ(ruler.MarginEdges()[1].color, TRulerColor::Face);
  ruler.ShowMarginHandlers = false;
  EXPECT_TRUE(ruler.MarginEdges().empty());
}

// Marks come every 10 pixels from the origin: small at 10, large at 20, numbered at 40. So 25 + 40
// = 65 carries 1 and 25 + 80 = 105 carries 2. To the left of the origin the same steps run
// backwards, without a number at 15 and 5.
TEST(RulerTest, ScaleMarksCountFromTheLeftMargin) {
  TanlRuler ruler = MainRuler();  // the scale's origin is at 25
  std::vector<TScaleMark> marks = ruler.ScaleMarks();
  // Looks into marks by reference, so after marks is assigned again the same lambda answers for
  // the new settings.
  auto at = [&](int x) -> std::optional<TScaleMark> {
    for (const TScaleMark& mark : marks) {
      if (mark.x == x) return mark;
    }
    return std::nullopt;
  };
  EXPECT_EQ(at(25), std::nullopt) << "nothing for 0";
  EXPECT_EQ(at(35), (TScaleMark{35, TScaleMark::Small, 0}));
  EXPECT_EQ(at(45), (TScaleMark{45, TScaleMark::Large, 0}));
  EXPECT_EQ(at(65), (TScaleMark{65, TScaleMark::Number, 1}));
  EXPECT_EQ(at(105), (TScaleMark{105, TScaleMark::Number, 2}));
  EXPECT_EQ(at(15), (TScaleMark{15, TScaleMark::Small, 0})) << "the margin has marks too";
  EXPECT_EQ(at(5), (TScaleMark{5, TScaleMark::Large, 0}));
  EXPECT_EQ(at(36), std::nullopt);
  // 25 + 43 * 10 = 455; the next mark would be at 465, past the ruler's width of 463.
  EXPECT_EQ(marks.back().x, 455);

  // The number shown is the count multiplied by Factor, so the first numbered mark reads 5 and not
  // 1.
  ruler.Factor = 5;
  ruler.ShowSmallLines = false;
  marks = ruler.ScaleMarks();
  EXPECT_EQ(at(65)->number, 5);
  EXPECT_EQ(at(35), std::nullopt);
  // Without numbers their places get large lines, and so does the origin at 25, which had no mark
  // while numbers were shown.
  ruler.ShowNumbers = false;
  marks = ruler.ScaleMarks();
  EXPECT_EQ(at(65), (TScaleMark{65, TScaleMark::Large, 0}));
  EXPECT_EQ(at(25), (TScaleMark{25, TScaleMark::Large, 0}));
  ruler.TabDist = 0;
  EXPECT_TRUE(ruler.ScaleMarks().empty());
}

// The drag remembers where in the marker the mouse took hold, subtracts that from later mouse
// positions and cuts the result down to a multiple of 10. A drag event follows just when the
// marker really moved, and one change event comes at the end.
TEST(RulerTest, DraggingAMarkerSnapsAndReportsEachStep) {
  TanlRuler ruler = MainRuler();
  EventLog log;
  log.Attach(ruler);
  ruler.HasGuideEditor = true;
  ruler.BeginIndentDrag(ikFirst, 6);  // 4 pixels into the marker
  EXPECT_TRUE(ruler.Dragging());
  EXPECT_EQ(ruler.GuideLineX(), 6);
  ruler.MoveIndentDrag(27);  // 27 - 4 = 23 snaps to 20
  EXPECT_EQ(ruler.IndentFirst(), 20);
  EXPECT_EQ(ruler.DragOutline(), (TRulerRect{2, 2, 9, 8})) << "the starting place";
  // The guide line follows the marker's snapped place plus 4, 20 + 4, and not the mouse at 27.
  EXPECT_EQ(ruler.GuideLineX(), 24);
  ruler.MoveIndentDrag(29);   // still 20: unchanged, no event
  ruler.MoveIndentDrag(420);  // 416 snaps to 410, too close to 449
  EXPECT_EQ(ruler.IndentFirst(), 20);
  // Truncating matters here: rounding -3 down to a multiple of 10 would give -10, which the setter
  // refuses, and the marker could not be dragged to the edge.
  ruler.MoveIndentDrag(1);  // -3 truncates to 0
  EXPECT_EQ(ruler.IndentFirst(), 0);
  ruler.EndIndentDrag();
  EXPECT_FALSE(ruler.Dragging());
  EXPECT_EQ(ruler.GuideLineX(), std::nullopt);
  EXPECT_EQ(ruler.DragOutline(), std::nullopt);
  // Four events for four moves: the click, the moves to 20 and to 0, and the final change. The
  // unchanged move to 29 and the refused one to 420 left nothing.
  std::vector<std::string> expected{"click:0", "drag:0", "drag:0", "change:0"};
  EXPECT_EQ(log.events, expected);
  ruler.SetIndentFirst(30);
  EXPECT_EQ(log.events.size(), 4u) << "no drag event outside a drag";
}

// The block sits at the left marker's x, 50, so taking hold at 53 gives an offset of 3. Mouse 65
// gives 62, snapped to 60, and the step of 10 also takes the first-line marker from 30 to 40.
// Their distance of 20 is kept throughout.
TEST(RulerTest, DraggingTheBlockMovesBothLeftMarkersByTheSameStep) {
  TanlRuler ruler = MainRuler();
  ASSERT_TRUE(ruler.SetIndentFirst(30));
  ASSERT_TRUE(ruler.SetIndentLeft(50));
  EventLog log;
  log.Attach(ruler);
  ruler.BeginIndentDrag(ikBlock, 53);
  ruler.MoveIndentDrag(65);  // 12 to the right
  EXPECT_EQ(ruler.IndentLeft(), 60);
  EXPECT_EQ(ruler.IndentFirst(), 40);
  EXPECT_EQ(ruler.DragOutline(), (TRulerRect{50, 20, 9, 7}));
  ruler.MoveIndentDrag(44);  // 9 to the left of the start
  EXPECT_EQ(ruler.IndentLeft(), 40);
  EXPECT_EQ(ruler.IndentFirst(), 20);
  ruler.EndIndentDrag();
  // Each move sets the left marker first and then the first-line marker, hence drag:1 before
  // drag:0. The click and the change name the block itself.
  std::vector<std::string> expected{"click:3", "drag:1", "drag:0", "drag:1", "drag:0", "change:3"};
  EXPECT_EQ(log.events, expected);
}

TEST(RulerTest, DraggingAMargin) {
  TanlRuler ruler = MainRuler();
  EventLog log;
  log.Attach(ruler);
  // The left edge lies at 5 + 20 = 25 and answers from 2 pixels before it to 2 after it; 28 is
  // already outside.
  EXPECT_EQ(ruler.MarginEdgeAt(23), mkLeft);
  EXPECT_EQ(ruler.MarginEdgeAt(27), mkLeft);
  EXPECT_EQ(ruler.MarginEdgeAt(28), std::nullopt);
  EXPECT_EQ(ruler.MarginEdgeAt(438), mkRight);
  ruler.HasGuideEditor = true;
  ruler.BeginMarginDrag(mkLeft);
  // The margin is the mouse place less the 5 pixel border. The step from 20 to 40 shifts the
  // first-line marker from 2 to 22, and the guide line stands on the edge at 5 + 40 = 45.
  ruler.MoveMarginDrag(48);  // 43 snaps to 40
  EXPECT_EQ(ruler.MarginLeft(), 40);
  EXPECT_EQ(ruler.IndentFirst(), 22);
  EXPECT_EQ(ruler.GuideLineX(), 45);
  EXPECT_EQ(ruler.DragOutline(), std::nullopt);
  ruler.EndMarginDrag();
  ruler.BeginMarginDrag(mkRight);
  // The right margin is measured from the other end. Going from 20 to 30 moves the right marker
  // from 449 to 439.
  ruler.MoveMarginDrag(420);  // 463 - 5 - 420 = 38 snaps to 30
  EXPECT_EQ(ruler.MarginRight(), 30);
  EXPECT_EQ(ruler.IndentRight(), 439);
  ruler.EndMarginDrag();
  std::vector<std::string> expected{"marginclick:0", "margindrag:0", "marginchange:0",
                                    "marginclick:1", "margindrag:1", "marginchange:1"};
  EXPECT_EQ(log.events, expected);
  ruler.ShowMarginHandlers = false;
  // 45 is where the left edge lies after the drag, so the missing hit comes from the hidden
  // handlers and not from a wrong place.
  EXPECT_EQ(ruler.MarginEdgeAt(45), std::nullopt);
}

TEST(RulerTest, DoubleClickRaisesItsEventOnly) {
  TanlRuler ruler = MainRuler();
  EventLog log;
  log.Attach(ruler);
  ruler.IndentDblClick(ikRight);
  EXPECT_FALSE(ruler.Dragging());
  EXPECT_EQ(log.events, std::vector<std::string>{"dblclick:2"});
}

// Points become pixels by 4/3, plus 2, cut to whole pixels: 34 gives 45.33 + 2, so 47. The left
// indent counts from the first line: 10 + 20 = 30 points gives 42. The right indent is taken off
// 449: 30 points are 40 pixels, so 409.
TEST(RulerParagraphTest, ParagraphToRuler) {
  struct Case {
    platform::ParagraphAttributes paragraph;
    int first, left, right;
  } cases[] = {
      {{platform::TextAlignment::Left, false, 0, 0, 0}, 2, 2, 449},
      {{platform::TextAlignment::Left, false, 34, 0, 0}, 47, 47, 449},
      {{platform::TextAlignment::Left, false, 10, 20, 30}, 15, 42, 409},
      {{platform::TextAlignment::Left, false, 20, -20, 0}, 28, 2, 449},
  };
  for (const Case& c : cases) {
    TanlRuler ruler = MainRuler();
    SetRulerFromParagraph(ruler, c.paragraph, ruler.Width());
    EXPECT_EQ(ruler.IndentFirst(), c.first) << c.paragraph.firstIndent;
    EXPECT_EQ(ruler.IndentLeft(), c.left) << c.paragraph.leftIndent;
    EXPECT_EQ(ruler.IndentRight(), c.right) << c.paragraph.rightIndent;
  }
  // 4/3 pixels a point whatever the screen; a position the ruler refuses stays.
  TanlRuler ruler = MainRuler();
  // 400 points would be 533 pixels + 2, beyond the right marker at 449, so the setter refuses and
  // the marker stays at 2.
  SetRulerFromParagraph(ruler, {platform::TextAlignment::Left, false, 400, 0, 0}, ruler.Width());
  EXPECT_EQ(ruler.IndentFirst(), 2);
}

TEST(RulerParagraphTest, RulerToParagraph) {
  TanlRuler ruler = MainRuler();
  ASSERT_TRUE(ruler.SetIndentFirst(60));
  // Three different indents, so that a field that was kept can be told from one that was written
  // anew.
  platform::ParagraphAttributes before{platform::TextAlignment::Centre, true, 7, 8, 9};

  // The left indent is relative to the first line, so moving the first-line marker has to rewrite
  // both values. The right indent, the alignment and the bullet come from the paragraph passed in.
  platform::ParagraphAttributes p = ParagraphFromRuler(ruler, ikFirst, 96, before);
  EXPECT_EQ(p.firstIndent, 34) << "(60 - 20) / (96 / 72) + 4";
  EXPECT_EQ(p.leftIndent, -44) << "(2 - 60) * 0.75 = -43.5 rounds to even";
  EXPECT_EQ(p.rightIndent, 9);
  EXPECT_EQ(p.alignment, platform::TextAlignment::Centre);
  EXPECT_TRUE(p.bullet);

  // Moving the left marker changes its distance from the first line and nothing else, so the first
  // indent keeps its 7.
  p = ParagraphFromRuler(ruler, ikLeft, 96, before);
  EXPECT_EQ(p, (platform::ParagraphAttributes{platform::TextAlignment::Centre, true, 7, -44, 9}));
  // The block moves both markers together. Their distance stays, so 8 is kept and just the first
  // indent is computed.
  p = ParagraphFromRuler(ruler, ikBlock, 96, before);
  EXPECT_EQ(p, (platform::ParagraphAttributes{platform::TextAlignment::Centre, true, 34, 8, 9}));
  p = ParagraphFromRuler(ruler, ikRight, 96, before);
  EXPECT_EQ(p.rightIndent, -8) << "(463 - 20 - 449 - 4) * 0.75 = -7.5 rounds to even";
  EXPECT_EQ(p.firstIndent, 7);

  p = ParagraphFromRuler(ruler, ikFirst, 192, before);
  EXPECT_EQ(p.firstIndent, 19) << "(60 - 20) * 72 / 192 + 4 = 19";
  // Moved in from 449 so that the result is positive: 39 pixels at 144 per inch are 19.5 points.
  ASSERT_TRUE(ruler.SetIndentRight(400));
  p = ParagraphFromRuler(ruler, ikRight, 144, before);
  EXPECT_EQ(p.rightIndent, 20) << "(463 - 20 - 400 - 4) / 2 = 19.5";
}

}  // namespace
}  // namespace tarvalo
