// SPDX-License-Identifier: GPL-3.0-or-later
// The scrolling, zoomable view under the custom-drawn controls: it scrolls a
// content area of a given size (UserArea) by two offsets, keeps a zoom
// factor, and lets a subclass paint the visible part in Fill.
#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>

class QKeyEvent;
class QPainter;

namespace rw {

class TDScrollView : public QAbstractScrollArea {
  Q_OBJECT
public:
  using TKeyEvent = std::function<void(TDScrollView *ASender, QKeyEvent *AEvent)>;

  // The factor of one Ctrl+wheel step: four steps double the size.
  static constexpr double ZoomStep = 1.189207115002721066;
  // The horizontal travel of Left and Right.
  static constexpr int HorizontalKeyStep = 24;

  explicit TDScrollView(QWidget *AParent = nullptr);

  // The content size; offsets are content coordinates of the view's top left.
  QSize UserArea() const { return FUserArea; }
  void SetUserArea(const QSize &AValue);
  int OffsetX() const;
  int OffsetY() const;
  // Offsets are clamped to the content.
  void ScrollTo(int AX, int AY);
  // Scrolls as little as needed to show a content rectangle; one larger than
  // the view is left alone while it covers the view.
  void OffsetOnRect(const QRect &ARect);
  void ScrollHome();
  void ScrollEnd();
  // The visible size of the content.
  int NowMaxWidth() const;
  int NowMaxHeight() const;
  int VertScrollBarWidth() const;
  int HorzScrollBarHeight() const;

  double Zoom() const { return FZoom; }
  // 0 (and any value that is no positive factor) counts as 1.
  virtual void SetZoom(double AValue);
  bool EnableZoom() const { return FEnableZoom; }
  void SetEnableZoom(bool AValue) { FEnableZoom = AValue; }
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool AValue) { FHotTrack = AValue; }
  // A scroll-bar drag is in progress.
  bool MouseAction() const;

  // The travel of a line and of a page step, used by the wheel and the keys.
  virtual int LineStep() const;
  virtual int PageStep() const;
  void ScrollLines(int ALines) { ScrollTo(OffsetX(), OffsetY() + ALines * LineStep()); }
  void ScrollPages(int APages) { ScrollTo(OffsetX(), OffsetY() + APages * PageStep()); }

  // Reached by every key that the view is given to handle.
  const TKeyEvent &OnKeyDown() const { return FOnKeyDown; }
  void SetOnKeyDown(TKeyEvent AValue) { FOnKeyDown = std::move(AValue); }

  // Offsets kept from an earlier run: they wait for content large enough to
  // hold them.
  void RestoreOffset(int AX, int AY);

protected:
  // Paints the visible part of the content; the painter draws on the view.
  virtual void Fill(QPainter &APainter);
  // Keeps the scroll bars' steps in line with LineStep and PageStep.
  void UpdateSteps();

  void paintEvent(QPaintEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;

private:
  void UpdateRanges();
  void ApplyPendingOffset();
  void ZoomAroundCentre(double AFactor);

  QSize FUserArea;
  double FZoom = 1;
  bool FEnableZoom = false;
  bool FHotTrack = true;
  int FWheelZoomRest = 0;
  bool FHasPendingOffset = false;
  QPoint FPendingOffset;
  TKeyEvent FOnKeyDown;
};

} // namespace rw
