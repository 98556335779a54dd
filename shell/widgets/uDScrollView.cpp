// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/widgets/uDScrollView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

// A wheel notch as Qt reports it.
constexpr int WheelNotch = 120;

// The offset that shows [AStart, AEnd) in a view of ASize at AOffset with as
// little travel as possible.
int OffsetToShow(int AOffset, int ASize, int AStart, int AEnd) {
  // With a view of 100 at offset 250, a range of 0 to 300 gives 200, the last offset that keeps
  // the view inside it. An offset already inside stays put, so a large item does not jump while it
  // is being read.
  if (AEnd - AStart >= ASize) {
    // Larger than the view: move only when the view sticks out of it.
    if (AOffset < AStart)
      return AStart;
    if (AOffset + ASize > AEnd)
      return AEnd - ASize;
    return AOffset;
  }
  if (AStart < AOffset)
    return AStart;
  // A view of 100 at offset 0 moves to 80 to show 150 to 180, just far enough to bring in the end.
  if (AEnd > AOffset + ASize)
    return AEnd - ASize;
  return AOffset;
}

} // namespace

TDScrollView::TDScrollView(QWidget *AParent) : QAbstractScrollArea(AParent) {
  // Focus by click or Tab is what lets keyPressEvent receive the scrolling keys.
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // The whole view is repainted from the content, never scrolled as pixels.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDScrollView::SetUserArea(const QSize &AValue) {
  if (AValue == FUserArea)
    return;
  // The new size must be stored first, since UpdateRanges computes the scroll limits from it.
  FUserArea = AValue;
  UpdateRanges();
  viewport()->update();
}

int TDScrollView::OffsetX() const {
  return horizontalScrollBar()->value();
}

int TDScrollView::OffsetY() const {
  return verticalScrollBar()->value();
}

void TDScrollView::ScrollTo(int AX, int AY) {
  // A deliberate scroll drops an offset still waiting to be restored; otherwise later content
  // growth would pull the view back to it. The scroll bars clamp both coordinates, so callers may
  // pass values out of range.
  FHasPendingOffset = false;
  horizontalScrollBar()->setValue(AX);
  verticalScrollBar()->setValue(AY);
}

void TDScrollView::OffsetOnRect(const QRect &ARect) {
  // Width is added to left because QRect::right() lies one pixel short of the exclusive end that
  // OffsetToShow expects.
  ScrollTo(OffsetToShow(OffsetX(), NowMaxWidth(), ARect.left(), ARect.left() + ARect.width()),
           OffsetToShow(OffsetY(), NowMaxHeight(), ARect.top(), ARect.top() + ARect.height()));
}

void TDScrollView::ScrollHome() {
  ScrollTo(OffsetX(), 0);
}

void TDScrollView::ScrollEnd() {
  ScrollTo(OffsetX(), verticalScrollBar()->maximum());
}

int TDScrollView::NowMaxWidth() const {
  return viewport()->width();
}

int TDScrollView::NowMaxHeight() const {
  return viewport()->height();
}

int TDScrollView::VertScrollBarWidth() const {
  // Asks the style rather than the widget, so the answer does not depend on the bar being visible.
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

int TDScrollView::HorzScrollBarHeight() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontalScrollBar());
}

void TDScrollView::SetZoom(double AValue) {
  // The negated comparison also catches NaN, which would fail a plain test for zero or less. Zoom
  // therefore stays positive and finite, as ZoomAroundCentre divides by it.
  if (!(AValue > 0) || !std::isfinite(AValue))
    AValue = 1;
  FZoom = AValue;
  viewport()->update();
}

bool TDScrollView::MouseAction() const {
  return horizontalScrollBar()->isSliderDown() || verticalScrollBar()->isSliderDown();
}

int TDScrollView::LineStep() const {
  return 20;
}

int TDScrollView::PageStep() const {
  return std::max(1, NowMaxHeight());
}

// Can be called before the content has its full size: the offset is remembered and tried again
// whenever the ranges are updated.
void TDScrollView::RestoreOffset(int AX, int AY) {
  FPendingOffset = QPoint(std::max(0, AX), std::max(0, AY));
  FHasPendingOffset = true;
  ApplyPendingOffset();
}

void TDScrollView::Fill(QPainter &APainter) {
  // The viewport is marked as painting opaquely, so Qt does not clear it first; the fill has to
  // cover all of it or old pixels remain.
  APainter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
}

void TDScrollView::UpdateSteps() {
  verticalScrollBar()->setSingleStep(std::max(1, LineStep()));
  verticalScrollBar()->setPageStep(std::max(1, PageStep()));
  horizontalScrollBar()->setSingleStep(HorizontalKeyStep);
  horizontalScrollBar()->setPageStep(std::max(1, NowMaxWidth()));
}

void TDScrollView::UpdateRanges() {
  // Content smaller than the view gives a range of zero, which pins the offset at 0.
  horizontalScrollBar()->setRange(0, std::max(0, FUserArea.width() - NowMaxWidth()));
  verticalScrollBar()->setRange(0, std::max(0, FUserArea.height() - NowMaxHeight()));
  UpdateSteps();
  // Comes after the ranges are set, because the scroll bars clamp a restored offset to them.
  ApplyPendingOffset();
}

void TDScrollView::ApplyPendingOffset() {
  if (!FHasPendingOffset)
    return;
  // Goes as far as the content allows for now: with 500 wanted and a maximum of 200, the view
  // stands at 200 and the request stays pending.
  horizontalScrollBar()->setValue(FPendingOffset.x());
  verticalScrollBar()->setValue(FPendingOffset.y());
  // Keep waiting until the content has grown enough to hold the offsets.
  if (horizontalScrollBar()->maximum() >= FPendingOffset.x() &&
      verticalScrollBar()->maximum() >= FPendingOffset.y())
    FHasPendingOffset = false;
}

void TDScrollView::ZoomAroundCentre(double AFactor) {
  double Old = FZoom;
  // The centre is converted to unzoomed content coordinates before the zoom changes, then back
  // with the new factor. In a view 200 wide at offset 100 and zoom 1, the centre is 200; doubling
  // the zoom puts it at 400, so the offset becomes 300.
  double CentreX = (OffsetX() + NowMaxWidth() / 2.0) / Old;
  double CentreY = (OffsetY() + NowMaxHeight() / 2.0) / Old;
  SetZoom(Old * AFactor);
  ScrollTo(static_cast<int>(std::lround(CentreX * FZoom - NowMaxWidth() / 2.0)),
           static_cast<int>(std::lround(CentreY * FZoom - NowMaxHeight() / 2.0)));
}

void TDScrollView::paintEvent(QPaintEvent *) {
  QPainter Painter(viewport());
  Fill(Painter);
}

void TDScrollView::wheelEvent(QWheelEvent *AEvent) {
  QPoint Delta = AEvent->angleDelta();
  AEvent->accept();
  if (FEnableZoom && (AEvent->modifiers() & Qt::ControlModifier)) {
    // Touchpads send fractions of a notch: a step per whole notch.
    FWheelZoomRest += Delta.y();
    // Three events of 50 add up to 150: one zoom step is taken and 30 is carried over to the next
    // event. The second loop does the same for the opposite direction.
    for (; FWheelZoomRest >= WheelNotch; FWheelZoomRest -= WheelNotch)
      ZoomAroundCentre(ZoomStep);
    for (; FWheelZoomRest <= -WheelNotch; FWheelZoomRest += WheelNotch)
      ZoomAroundCentre(1 / ZoomStep);
    return;
  }
  int Dy;
  // With Shift held, a full notch moves one page instead of the system's number of lines.
  if (AEvent->modifiers() & Qt::ShiftModifier)
    Dy = -Delta.y() * PageStep() / WheelNotch;
  else
    Dy = -Delta.y() * QApplication::wheelScrollLines() * LineStep() / WheelNotch;
  int Dx = -Delta.x() * QApplication::wheelScrollLines() * HorizontalKeyStep / WheelNotch;
  ScrollTo(OffsetX() + Dx, OffsetY() + Dy);
}

void TDScrollView::keyPressEvent(QKeyEvent *AEvent) {
  // The handler sees each key first, but the built-in scrolling below still follows, whatever the
  // handler did.
  if (FOnKeyDown)
    FOnKeyDown(this, AEvent);
  switch (AEvent->key()) {
  case Qt::Key_Left:
    ScrollTo(OffsetX() - HorizontalKeyStep, OffsetY());
    break;
  case Qt::Key_Right:
    ScrollTo(OffsetX() + HorizontalKeyStep, OffsetY());
    break;
  case Qt::Key_Up:
    ScrollLines(-1);
    break;
  case Qt::Key_Down:
    ScrollLines(1);
    break;
  case Qt::Key_PageUp:
    ScrollPages(-1);
    break;
  case Qt::Key_PageDown:
    ScrollPages(1);
    break;
  case Qt::Key_Home:
    ScrollHome();
    break;
  case Qt::Key_End:
    ScrollEnd();
    break;
  default:
    // Enter, Esc and the rest belong to the window around the view.
    AEvent->ignore();
    return;
  }
  AEvent->accept();
}

void TDScrollView::resizeEvent(QResizeEvent *AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  // The limits depend on the viewport size as well as the content, so a resize has to recompute
  // them.
  UpdateRanges();
}

void TDScrollView::scrollContentsBy(int, int) {
  // Replaces the base class's pixel scrolling; the distances are ignored because painting starts
  // from the current offsets.
  viewport()->update();
}

} // namespace rw
