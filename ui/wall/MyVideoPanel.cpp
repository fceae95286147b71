/*
 * Draws a wall pane's background and, while loading, a looping animation, and turns mouse input
 * into wall calls. MSG_PANE_LOADING and MSG_PANE_LOADED start and stop the animation. Its frames
 * are decoded on the first start and stepped by a timer that repaints. Presses, releases, double
 * clicks and hover go to the wall with the pane index. The wheel zooms the live or playback view,
 * chosen by the pane kind.
 */
#include "ui/wall/MyVideoPanel.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "camera/CCameraLogic.h"
#include "camera/CCameraPlayBack.h"
#include "common/Messages.h"
#include "ui/wall/PaneCameras.h"
#include "ui/wall/VideoPanelNotify.h"

MyVideoPanel::MyVideoPanel(VideoSurfaceKind surface, int kind, VideoPanelNotify* wall,
                           std::shared_ptr<IPaneCameras> cameras, QString animationFile, QWidget* parent)
    : VideoPaneWidget(surface, parent),
      kind_(kind),
      wall_(wall),
      cameras_(std::move(cameras)),
      animationFile_(std::move(animationFile)) {
  setMouseTracking(true);
  // Only live panes get the stale warning.
  if (kind_ == kLive) setStaleWarning(kStaleAfter);
  animationTimer_.setTimerType(Qt::CoarseTimer);
  connect(&animationTimer_, &QTimer::timeout, this, [this] {
    if (frames_.empty()) return;
    // Wraps to the first frame after the last: with 12 frames the index goes 10, 11, 0.
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    update();
  });
}

MyVideoPanel::~MyVideoPanel() = default;

void MyVideoPanel::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == mc::msg::MSG_PANE_LOADING) startAnimation();
  else if (message.id == mc::msg::MSG_PANE_LOADED) stopAnimation();
}

bool MyVideoPanel::loadAnimation() {
  // Decoding is tried once; a missing or unreadable file leaves no frames, so the animation stays
  // off.
  if (animationLoaded_) return !frames_.empty();
  animationLoaded_ = true;
  QImageReader reader(animationFile_);
  reader.setDecideFormatFromContent(true);
  while (reader.canRead()) {
    // The delay is read before read() because it belongs to the image about to be read.
    const int delay = reader.nextImageDelay();
    QImage image = reader.read();
    if (image.isNull()) break;
    if (frames_.empty()) firstDelayMs_ = delay;
    frames_.push_back(std::move(image));
  }
  return !frames_.empty();
}

void MyVideoPanel::startAnimation() {
  if (!loadAnimation() || animating_) return;
  // One interval, the first frame's delay, is used for every frame, with 100 ms when the file
  // gives none.
  animationTimer_.start(firstDelayMs_ > 0 ? firstDelayMs_ : 100);
  animating_ = true;
  update();
}

void MyVideoPanel::stopAnimation() {
  animationTimer_.stop();
  // Back to frame 0, so the next start begins at the first frame.
  frame_ = 0;
  animating_ = false;
  update();
}

void MyVideoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPaneBackground);
  if (!animating_ || frames_.empty()) return;
  const QImage& image = frames_[static_cast<std::size_t>(frame_)];
  const QSize box(std::min(kAnimationMaxSide, width()), std::min(kAnimationMaxSide, height()));
  // Fits the image, up or down, into at most 130 × 130 keeping its shape, then centres it: a 64 ×
  // 64 frame in a 300 × 200 pane draws 130 × 130 at (85, 35).
  const QSize drawn = image.size().scaled(box, Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
}

void MyVideoPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) wall_->OnLButtonDown(index_);
  else if (event->button() == Qt::RightButton) wall_->OnSelect(index_);
  event->accept();
}

MyVideoPanel* MyVideoPanel::paneUnder(const QPointF& globalPosition) const {
  QWidget* parent = parentWidget();
  if (!parent) return nullptr;
  for (QWidget* w = parent->childAt(parent->mapFromGlobal(globalPosition.toPoint())); w && w != parent;
       w = w->parentWidget())
    if (auto* pane = qobject_cast<MyVideoPanel*>(w)) return pane;
  return nullptr;
}

void MyVideoPanel::mouseReleaseEvent(QMouseEvent* event) {
  // The release reaches the pane the button went down in; the drop goes to
  // the pane under the pointer.
  if (event->button() == Qt::LeftButton) {
    // No call is made when the pointer is released outside every pane.
    if (MyVideoPanel* target = paneUnder(event->globalPosition())) wall_->OnLButtonUp(target->index());
  }
  event->accept();
}

void MyVideoPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) wall_->OnDoubleClick(index_);
  event->accept();
}

void MyVideoPanel::wheelEvent(QWheelEvent* event) {
  // Accepted first, so an ignored wheel does not reach the parent.
  event->accept();
  const SxtParamPtr shown = camera();
  if (!shown || !cameras_) return;
  std::shared_ptr<CCameraLogic> view;
  if (kind_ == kLive) view = cameras_->live(shown);
  else view = cameras_->playback(shown);
  if (!view || !view->zooming) return;
  const QPoint at = event->globalPosition().toPoint();
  // The delta is clamped to the int16 range; a single notch of 120 passes unchanged.
  const int delta = std::clamp(event->angleDelta().y(), -32768, 32767);
  cameras_->zoom(view, at.x(), at.y(), static_cast<std::int16_t>(delta));
}

bool MyVideoPanel::event(QEvent* event) {
  if (event->type() == QEvent::Enter) wall_->OnHover(index_);
  return VideoPaneWidget::event(event);
}
