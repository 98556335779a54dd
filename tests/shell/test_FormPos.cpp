// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/app/uFormPos.h"
#include "uShellTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace rw {
namespace {

// Checks the placement arithmetic alone, without a window. Where both steps apply, scaling comes
// before moving in: with a stored width of 0 the left edge stays 700 and the width 300, and as 700
// + 300 passes 800 the form moves to 500, while the vertical pair 800 and 400 is halved to 400 and
// 200.
TEST(FitToWorkArea, ScalesMovesAndCuts) {
  const TRect Screen{0, 0, 800, 600};
  // Exactly double the current area on both axes, so every scaled value in the table is half the
  // stored one.
  const TRect Twice{0, 0, 1600, 1200};
  const struct {
    const char *Name;
    TFormPlacement Stored;
    TRect StoredWorkArea;
    // False keeps the stored size as it is: 100 by 80 survives a move from the larger area while
    // its position 1000, 800 becomes 500, 400.
    bool Sizeable;
    TFormPlacement Expected;
  } Cases[] = {
      {"inside stays", {10, 20, 300, 200}, Screen, true, {10, 20, 300, 200}},
      {"past the right edge moves in", {700, 20, 300, 200}, Screen, true, {500, 20, 300, 200}},
      {"past the bottom moves up", {10, 500, 300, 200}, Screen, true, {10, 400, 300, 200}},
      {"left of the screen moves in", {-50, -10, 300, 200}, Screen, true, {0, 0, 300, 200}},
      {"larger than the screen is cut", {100, 100, 1000, 900}, Screen, true, {0, 0, 800, 600}},
      {"larger screen scales all", {1000, 800, 600, 400}, Twice, true, {500, 400, 300, 200}},
      {"fixed size scales the position only",
       {1000, 800, 100, 80},
       Twice,
       false,
       {500, 400, 100, 80}},
      {"stored width 0 leaves that axis",
       {700, 800, 300, 400},
       TRect{0, 0, 0, 1200},
       true,
       {500, 400, 300, 200}},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(FitToWorkArea(Case.Stored, Case.StoredWorkArea, Screen, Case.Sizeable), Case.Expected)
        << Case.Name;
}

class FormPos : public ::testing::Test {
protected:
  // The application has to exist before the primary screen can be asked for. The size limits
  // matter to the expected values below: on 800 by 600 the repaired placement of 300 by 200 at
  // 500, 400 just fits, and a smaller screen would shift it.
  void SetUp() override {
    test::TestApplication();
    const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
    // The offscreen platform's one screen, large enough for the cases below.
    ASSERT_EQ(Available.topLeft(), QPoint(0, 0));
    W = Available.width();
    H = Available.height();
    ASSERT_GE(W, 800);
    ASSERT_GE(H, 600);
  }

  // The object name doubles as the ini section, so a form made here reads what an earlier one
  // saved. A fixed size of 200 by 100 is what marks the form as not sizeable.
  static std::unique_ptr<QWidget> Form(bool ASizeable = true) {
    auto Result = std::make_unique<QWidget>();
    Result->setObjectName(QStringLiteral("fTest"));
    if (!ASizeable)
      Result->setFixedSize(200, 100);
    return Result;
  }

  int W = 0;
  int H = 0;
  // Declared before the two ini files, whose paths are built from it; members are destroyed in
  // reverse order, so the folder also outlives them.
  test::TTempDir Folder;
  TDIniFile Local{Folder / "local.ini"};
  TDIniFile Roaming{Folder / "roaming.ini"};
};

TEST_F(FormPos, RoundTrip) {
  // A leftover in the second file, there only so that the save has a section to remove.
  Roaming.WriteString("fTest", "Left", "5");
  {
    // The saved form dies with this block, so the loaded one can get its placement from the
    // settings alone.
    auto Saved = Form();
    Saved->resize(300, 200);
    Saved->move(50, 60);
    RWFormPos(Local, &Roaming, *Saved, true);
  }
  EXPECT_EQ(Local.ReadString("fTest", "WindowState", ""), "wsNormal");
  EXPECT_EQ(Local.ReadString("fTest", "Width", ""), "300");
  EXPECT_EQ(Local.ReadString("fTest", "Height", ""), "200");
  EXPECT_EQ(Local.ReadString("fTest", "Left", ""), "50");
  EXPECT_EQ(Local.ReadString("fTest", "Top", ""), "60");
  // Stored as left, top, right and bottom. The zeros hold because SetUp insists that the available
  // area starts at the origin.
  EXPECT_EQ(Local.ReadString("fTest", "WorkArea", ""),
            "0;0;" + std::to_string(W) + ";" + std::to_string(H));
  EXPECT_FALSE(Local.ReadString("fTest", "PixelsPerInch", "").empty());
  // Where older versions kept it, it is gone.
  EXPECT_FALSE(Roaming.SectionExists("fTest"));

  auto Loaded = Form();
  RWFormPos(Local, &Roaming, *Loaded, false);
  EXPECT_EQ(Loaded->geometry(), QRect(50, 60, 300, 200));
  EXPECT_FALSE(Loaded->isMaximized());
}

TEST_F(FormPos, WithoutSettingsTheFormIsCentred) {
  auto Loaded = Form();
  Loaded->resize(400, 300);
  // Without a second settings file the pointer may be null. Nothing is stored, so the form keeps
  // its own 400 by 300 and only the position is worked out: 200, 150 on a screen of 800 by 600.
  RWFormPos(Local, nullptr, *Loaded, false);
  EXPECT_EQ(Loaded->geometry(), QRect((W - 400) / 2, (H - 300) / 2, 400, 300));
}

TEST_F(FormPos, PlacementFromAnotherScreenIsRepaired) {
  // Saved on a screen twice as large each way.
  TRect Larger{0, 0, 2 * W, 2 * H};
  // The last argument true writes the rectangle.
  Local.RWRect("fTest", "WorkArea", Larger, true);
  Local.WriteNum("fTest", "Left", int32_t(W + 200));
  Local.WriteNum("fTest", "Top", int32_t(H + 200));
  Local.WriteString("fTest", "Width", "600");
  Local.WriteString("fTest", "Height", "400");
  auto Loaded = Form();
  RWFormPos(Local, nullptr, *Loaded, false);
  // Everything is halved: W + 200 becomes W / 2 + 100, and 600 by 400 becomes 300 by 200.
  EXPECT_EQ(Loaded->geometry(), QRect(W / 2 + 100, H / 2 + 100, 300, 200));

  // Off the current screen on the same work area: moved back onto it.
  TRect Current{0, 0, W, H};
  Local.RWRect("fTest", "WorkArea", Current, true);
  Local.WriteString("fTest", "Left", "5000");
  Local.WriteString("fTest", "Top", "-300");
  // Width and Height are still the 600 and 400 written above, but now count unscaled because the
  // work areas match. Left 5000 is pulled back to W - 600 and Top -300 to 0.
  RWFormPos(Local, nullptr, *Loaded, false);
  EXPECT_EQ(Loaded->geometry(), QRect(W - 600, 0, 600, 400));
}

TEST_F(FormPos, SizeFollowsThePixelsPerInch) {
  const int Current =
      static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
  // Twice the current density means the stored size was measured in pixels half as large, so 600
  // by 400 must load as 300 by 200. No work area is stored, which leaves the density as the only
  // reason to scale.
  Local.WriteNum("fTest", "PixelsPerInch", int32_t(Current * 2));
  Local.WriteString("fTest", "Width", "600");
  Local.WriteString("fTest", "Height", "400");
  Local.WriteString("fTest", "Left", "10");
  Local.WriteString("fTest", "Top", "10");
  auto Loaded = Form();
  RWFormPos(Local, nullptr, *Loaded, false);
  EXPECT_EQ(Loaded->size(), QSize(300, 200));
}

TEST_F(FormPos, MaximizedKeepsTheNormalPlacement) {
  // A marker from an earlier normal save. Saving the maximized form must leave it alone; 500 or
  // the width of the screen here would mean that the normal size was lost.
  Local.WriteString("fTest", "Width", "320");
  auto Saved = Form();
  Saved->resize(500, 400);
  Saved->showMaximized();
  ASSERT_TRUE(Saved->isMaximized());
  RWFormPos(Local, nullptr, *Saved, true);
  EXPECT_EQ(Local.ReadString("fTest", "WindowState", ""), "wsMaximized");
  EXPECT_EQ(Local.ReadString("fTest", "Width", ""), "320");

  auto Loaded = Form();
  RWFormPos(Local, nullptr, *Loaded, false);
  EXPECT_TRUE(Loaded->windowState() & Qt::WindowMaximized);
}

// The minimized state is not kept, so the form does not come back minimized at the next load.
TEST_F(FormPos, MinimizedIsSavedAsNormal) {
  auto Saved = Form();
  Saved->showMinimized();
  RWFormPos(Local, nullptr, *Saved, true);
  EXPECT_EQ(Local.ReadString("fTest", "WindowState", ""), "wsNormal");
}

TEST_F(FormPos, FixedSizeFormKeepsOnlyItsPosition) {
  auto Saved = Form(false);
  Saved->move(30, 40);
  RWFormPos(Local, nullptr, *Saved, true);
  EXPECT_FALSE(Local.ValueExists("fTest", "WindowState"));
  EXPECT_FALSE(Local.ValueExists("fTest", "Width"));
  EXPECT_EQ(Local.ReadString("fTest", "Left", ""), "30");
  // A width the save would not have written. The load has to ignore it, and the form stays 200 by
  // 100.
  Local.WriteString("fTest", "Width", "700");

  auto Loaded = Form(false);
  RWFormPos(Local, nullptr, *Loaded, false);
  EXPECT_EQ(Loaded->geometry(), QRect(30, 40, 200, 100));
}

TEST_F(FormPos, VisibleIsKeptByTheVForm) {
  auto Saved = Form();
  Saved->show();
  // The fifth argument adds the visibility to what is saved and loaded.
  RWFormPos(Local, nullptr, *Saved, true, true);
  EXPECT_EQ(Local.ReadString("fTest", "Visible", ""), "1");
  Local.WriteString("fTest", "Visible", "0");
  auto Loaded = Form();
  // Shown first, so that being hidden afterwards can only come from the stored 0.
  Loaded->show();
  RWFormPos(Local, nullptr, *Loaded, false, true);
  EXPECT_FALSE(Loaded->isVisible());
  // Without the key the form is shown.
  Local.DeleteValue("fTest", "Visible");
  // The form is still hidden from the load before, so this load itself must show it.
  RWFormPos(Local, nullptr, *Loaded, false, true);
  EXPECT_TRUE(Loaded->isVisible());
}

} // namespace
} // namespace rw
