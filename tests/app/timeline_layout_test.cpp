#include "app/timeline_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillo {
namespace {

// 6 pixels a character, as a small font about.
double Width(const std::string& text) { return 6.0 * static_cast<double>(text.size()); }

// Zooming keeps the time under the pointer where it is, within its bounds;
// scrolling never goes before 0; fit shows the motion and a second beyond.
TEST(TimeAxis, ZoomAboutThePointerScrollAndFit) {
  TTimeAxis axis;
  axis.Place(100, 600);
  axis.Fit(599);  // 600 s across: a second a pixel
  EXPECT_EQ(axis.TimeX(0), 100);
  EXPECT_EQ(axis.TimeX(300), 400);
  EXPECT_DOUBLE_EQ(axis.XTime(400), 300);
  for (const double factor : {0.5, 0.01, 0.001, 3.0, 100.0}) {
    const double before = axis.XTime(400);
    axis.ZoomAbout(400, factor);
    if (axis.Start() > 0 && axis.Seconds() > TTimeAxis::kLeastSeconds && axis.Seconds() < TMotion::kMaxLength) {
      EXPECT_NEAR(axis.XTime(400), before, axis.PerPixel()) << factor;
    }
  }
  axis.Fit(599);
  axis.ZoomAbout(400, 1e-9);
  EXPECT_DOUBLE_EQ(axis.Seconds(), TTimeAxis::kLeastSeconds);
  EXPECT_NEAR(axis.XTime(400), 300, 1e-9);
  axis.ZoomAbout(100, 1e12);
  EXPECT_DOUBLE_EQ(axis.Seconds(), TMotion::kMaxLength + 1);
  axis.Fit(10);
  axis.ScrollBy(-1000);
  EXPECT_EQ(axis.Start(), 0);
  axis.ScrollBy(60);  // a tenth of the view
  EXPECT_NEAR(axis.Start(), 1.1, 1e-9);
  axis.Fit(0);
  EXPECT_EQ(axis.Seconds(), 2);
  axis.ZoomAbout(400, std::nan(""));
  EXPECT_EQ(axis.Seconds(), 2);
}

// At any zoom, from a millisecond across to a day, on any stretch: labels
// at 1/2/5 x 10^k seconds (whole minutes past a minute) that never reach
// the next one, and as close as that allows.
TEST(TimeAxis, RulerLabelsNeverOverlap) {
  TTimeAxis axis;
  axis.Place(110, 900);
  for (double across = 0.05; across < 90000; across *= 1.7)
    for (const double start : {0.0, 0.37, 59.5, 3599.0, 40000.0}) {
      axis.Fit(0);
      axis.ZoomAbout(110, across / axis.Seconds());
      axis.ScrollTo(start);
      const TTimeAxis::TRuler ruler = axis.Ruler(Width);
      const double mantissa = ruler.Label / std::pow(10, std::floor(std::log10(ruler.Label) + 1e-9));
      if (ruler.Label < 60)
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
            << ruler.Label;
      else
        EXPECT_NEAR(std::fmod(ruler.Label, 60), 0, 1e-9) << ruler.Label;
      double lastEnd = -1e9;
      for (double t = std::floor(axis.Start() / ruler.Label) * ruler.Label; t <= axis.End(); t += ruler.Label) {
        const double x = axis.TimeX(t);
        EXPECT_GT(x, lastEnd) << across << " s from " << start << ": " << TTimeAxis::LabelText(t, ruler.Label);
        lastEnd = x + Width(TTimeAxis::LabelText(t, ruler.Label));
      }
      // Not sparser than needed: a label step smaller by one notch would collide (or none is smaller).
      EXPECT_LE(ruler.Label / axis.PerPixel(), 2.5 * 60 * (Width(TTimeAxis::LabelText(axis.End() + ruler.Label, ruler.Label)) + 10))
          << across;
    }
}

TEST(TimeAxis, LabelsAreSecondsThenMinutesAndSeconds) {
  struct Case {
    double Seconds, Step;
    const char* Text;
  };
  for (const Case& c : {Case{0, 1, "0"}, Case{0.5, 0.5, "0.5"}, Case{12, 2, "12"}, Case{0.25, 0.05, "0.25"},
                        Case{60, 10, "1:00"}, Case{65, 5, "1:05"}, Case{65.5, 0.5, "1:05.5"}, Case{3600, 600, "60:00"},
                        Case{59.99, 0.01, "59.99"}, Case{119.999, 0.001, "1:59.999"}})
    EXPECT_EQ(TTimeAxis::LabelText(c.Seconds, c.Step), c.Text) << c.Seconds;
}

// Keyed tracks first, each part in the map's order then the motion's; sizes
// cycle; scrolling stays within the rows.
TEST(TimelineRows, KeyedFirstSizesAndScrolling) {
  TMotion motion;
  motion.Tracks.push_back({30, "", {{0, 1}}});  // not in the map
  motion.Tracks.push_back({5, "", {{0, 1}}});
  motion.Tracks.push_back({2, "", {}});  // a track without keys
  motion.Tracks.push_back({1, "", {{1, 1}}});
  TTimelineRows rows;
  rows.Order({0, 1, 2, 3, 4, 5}, motion);
  EXPECT_EQ(rows.Motors(), (std::vector<std::uint32_t>{1, 5, 30, 0, 2, 3, 4}));
  EXPECT_EQ(rows.Total(), 7 * TTimelineRows::kNormal);
  rows.CycleSize(5);
  EXPECT_EQ(rows.Size(5), TTimelineRows::TSize::Tall);
  EXPECT_EQ(rows.Height(1), TTimelineRows::kTall);
  EXPECT_EQ(rows.Top(2), TTimelineRows::kNormal + TTimelineRows::kTall);
  rows.CycleSize(5);
  EXPECT_EQ(rows.Height(1), TTimelineRows::kFolded);
  rows.CycleSize(5);
  EXPECT_EQ(rows.Size(5), TTimelineRows::TSize::Normal);
  EXPECT_EQ(rows.RowAt(0), 0);
  EXPECT_EQ(rows.RowAt(TTimelineRows::kNormal), 1);
  EXPECT_EQ(rows.RowAt(-1), -1);
  EXPECT_EQ(rows.RowAt(rows.Total()), -1);
  rows.ScrollTo(1000, 60);  // three rows in view: the last three
  EXPECT_EQ(rows.Offset(), rows.Total() - 60);
  EXPECT_EQ(rows.RowAt(0), 4);
  rows.ScrollTo(-5, 60);
  EXPECT_EQ(rows.Offset(), 0);
  rows.ScrollTo(50, 1000);  // all fit: no scrolling
  EXPECT_EQ(rows.Offset(), 0);
}

}  // namespace
}  // namespace quillo
