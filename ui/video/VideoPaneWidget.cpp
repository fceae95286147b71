/*
 * A pane widget that keeps a handle in the window registry and a video surface child, hidden until
 * a picture comes. Posted messages arrive in event: video notices go to onVideoNotice,
 * MSG_PANE_KEYFRAMES_ONLY goes to setKeyFramesOnly, and the rest go to HandleMessage.
 * onVideoNotice adopts the mailbox that sent a picture, shows or hides the surface and drives the
 * stale timer and both labels. Resize, move and show store the pane's screen geometry in the
 * current mailbox for other threads.
 */
#include "ui/video/VideoPaneWidget.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "common/Messages.h"
#include "ui/lib/WindowRegistry.h"

VideoPaneWidget::VideoPaneWidget(VideoSurfaceKind kind, QWidget* parent)
    : QWidget(parent), surface_(createVideoSurface(kind, this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The surface stays hidden until the first picture, so the pane's own background shows;
  // resizeEvent keeps it covering the pane.
  surface_->widget()->hide();
  surface_->widget()->setGeometry(rect());
  handle_ = ui::registerWindow(this);
  staleTimer_.setTimerType(Qt::CoarseTimer);
  connect(&staleTimer_, &QTimer::timeout, this, [this] { checkStale(); });
}

VideoPaneWidget::~VideoPaneWidget() {
  ui::unregisterWindow(handle_);
  surface_.reset();  // before QWidget takes the children down
}

bool VideoPaneWidget::showsVideo() const { return mailbox_ && !surface_->widget()->isHidden(); }

PaneVideoStats VideoPaneWidget::videoStats() const { return mailbox_ ? mailbox_->stats() : PaneVideoStats{}; }

WindowGeometry VideoPaneWidget::clientGeometry() const {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  return WindowGeometry{origin.x(), origin.y(), width(), height()};
}

QImage VideoPaneWidget::grabPane() {
  if (showsVideo()) return surface_->grabFrame();
  return grab().toImage();
}

void VideoPaneWidget::HandleMessage(const mc::WindowMessage&) {}

bool VideoPaneWidget::event(QEvent* event) {
  // A posted message is handled by the lambda and consumed; any other event falls through.
  if (ui::dispatchPostedMessage(event, [this](const mc::WindowMessage& message) {
        if (message.id == kMsgVideoNotice)
          onVideoNotice(mc::payload<kMsgVideoNotice>(message));
        else if (message.id == mc::msg::MSG_PANE_KEYFRAMES_ONLY)
          setKeyFramesOnly(message.wParam != 0);
        else
          HandleMessage(message);
      }))
    return true;
  if (event->type() == QEvent::Show) publishGeometry();
  return QWidget::event(event);
}

void VideoPaneWidget::onVideoNotice(const std::shared_ptr<PaneFrameMailbox>& mailbox) {
  if (!mailbox) return;
  // Reset before looking at the mailbox: a publish from here on posts a fresh notice, so no
  // picture can arrive without one following it.
  mailbox->noticeTaken();
  if (mailbox != mailbox_) {
    // A clear from a video that is no longer the pane's changes nothing; a
    // picture from another video makes that one the pane's.
    if (!mailbox->hasPicture()) return;
    mailbox_ = mailbox;
    surface_->setMailbox(mailbox_);
    // The new mailbox gets the geometry at once rather than at the next move or resize.
    publishGeometry();
  }
  QWidget* surface = surface_->widget();
  if (mailbox_->hasPicture()) {
    if (surface->isHidden()) {
      surface->setGeometry(rect());
      surface->show();
    }
    surface_->frameArrived();
    // Shows the label when the pipeline's message came while no video was shown, since
    // setKeyFramesOnly shows it only with video.
    if (keyFramesOnly_ && (!keyFramesLabel_ || keyFramesLabel_->isHidden())) showKeyFramesOnly();
    if (staleAfter_.count() > 0) {
      // Both clocks are read: the steady one measures the silence, and the system one gives the
      // time printed in the warning.
      lastPictureTick_ = std::chrono::steady_clock::now();
      lastPictureTime_ = std::chrono::system_clock::now();
      if (staleLabel_ && !staleLabel_->isHidden()) hideStaleWarning();
      if (!staleTimer_.isActive()) staleTimer_.start();
    }
  } else {
    // The video ended; a new one starts decoding everything.
    keyFramesOnly_ = false;
    if (keyFramesLabel_) keyFramesLabel_->hide();
    hideStaleWarning();
    staleTimer_.stop();
    if (!surface->isHidden()) {
      surface->hide();
      update();
    }
  }
}

void VideoPaneWidget::setStaleWarning(std::chrono::milliseconds silence) {
  staleAfter_ = silence.count() > 0 ? silence : std::chrono::milliseconds(0);
  hideStaleWarning();
  staleTimer_.stop();
  if (staleAfter_.count() == 0) return;
  // Looked at four times per silence: the warning comes at most a quarter late.
  staleTimer_.setInterval(std::max<int>(50, static_cast<int>(staleAfter_.count() / 4)));
  // Without video the timer waits for the next picture notice to start it.
  if (showsVideo()) {
    lastPictureTick_ = std::chrono::steady_clock::now();
    lastPictureTime_ = std::chrono::system_clock::now();
    staleTimer_.start();
  }
}

bool VideoPaneWidget::showsStaleWarning() const { return staleLabel_ && !staleLabel_->isHidden(); }

QString VideoPaneWidget::staleWarningText() const { return staleLabel_ ? staleLabel_->text() : QString(); }

void VideoPaneWidget::checkStale() {
  // With the video gone the timer stops itself; the next picture starts it again.
  if (!showsVideo()) {
    hideStaleWarning();
    staleTimer_.stop();
    return;
  }
  // Nothing to do while the warning is up or the silence is shorter than staleAfter_: with 3000
  // ms, a picture 2 s ago returns here.
  if (showsStaleWarning() || std::chrono::steady_clock::now() - lastPictureTick_ < staleAfter_) return;
  if (!staleLabel_) {
    staleLabel_ = new QLabel(this);
    staleLabel_->setObjectName(QStringLiteral("staleTime"));
    staleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    staleLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: #ffffff; background-color: rgba(0, 0, 0, 160); padding: 2px 6px; }"));
  }
  // The system time of the last picture, in milliseconds since the epoch, formatted in local time.
  const QString text = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          lastPictureTime_.time_since_epoch())
                                                          .count())
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  staleLabel_->setText(text);
  staleLabel_->setAccessibleName(text);
  placeStaleWarning();
  staleLabel_->show();
  staleLabel_->raise();
}

void VideoPaneWidget::hideStaleWarning() {
  if (staleLabel_) staleLabel_->hide();
}

// Top left of the pane, inside it.
void VideoPaneWidget::placeStaleWarning() {
  if (!staleLabel_) return;
  staleLabel_->adjustSize();
  staleLabel_->move(4, 4);
}

void VideoPaneWidget::setKeyFramesOnly(bool on) {
  keyFramesOnly_ = on;
  // The label appears only with video; otherwise the next picture notice shows it.
  if (on && showsVideo())
    showKeyFramesOnly();
  else if (!on && keyFramesLabel_)
    keyFramesLabel_->hide();
}

bool VideoPaneWidget::showsKeyFramesOnly() const { return keyFramesLabel_ && !keyFramesLabel_->isHidden(); }

void VideoPaneWidget::showKeyFramesOnly() {
  if (!keyFramesLabel_) {
    keyFramesLabel_ = new QLabel(QStringLiteral("仅关键帧"), this);
    keyFramesLabel_->setObjectName(QStringLiteral("keyFramesOnly"));
    keyFramesLabel_->setAccessibleName(keyFramesLabel_->text());
    keyFramesLabel_->setToolTip(QStringLiteral("处理器忙，此窗口暂时只解码关键帧"));
    keyFramesLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: #ffd24a; background-color: rgba(0, 0, 0, 160); padding: 1px 4px; }"));
  }
  placeKeyFramesOnly();
  keyFramesLabel_->show();
  keyFramesLabel_->raise();
}

// Bottom right of the pane, inside it.
void VideoPaneWidget::placeKeyFramesOnly() {
  if (!keyFramesLabel_) return;
  keyFramesLabel_->adjustSize();
  // Clamped at 0 so a pane smaller than the label keeps it inside at the top left.
  keyFramesLabel_->move(std::max(0, width() - keyFramesLabel_->width() - 4),
                        std::max(0, height() - keyFramesLabel_->height() - 4));
}

void VideoPaneWidget::publishGeometry() {
  if (mailbox_) mailbox_->setGeometry(clientGeometry());
}

void VideoPaneWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPaneBackground);
}

void VideoPaneWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  surface_->widget()->setGeometry(rect());
  placeKeyFramesOnly();
  publishGeometry();
}

void VideoPaneWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  publishGeometry();
}

VideoPaneWidget* findVideoPane(mc::WindowHandle handle) {
  // Walks up from the object registered under the handle through its parents, so a handle of a
  // child inside the pane finds the pane.
  for (QObject* object = ui::windowObject(handle); object; object = object->parent())
    if (auto* pane = qobject_cast<VideoPaneWidget*>(object)) return pane;
  return nullptr;
}
