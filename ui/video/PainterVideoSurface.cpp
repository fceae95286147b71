#include "ui/video/PainterVideoSurface.h"

#include <QPainter>
#include <QRegion>

#include "core/OLog.h"
#include "ui/video/PaneFrameMailbox.h"

PainterVideoSurface::PainterVideoSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the pane handles the mouse
  setAttribute(Qt::WA_OpaquePaintEvent);
}

PainterVideoSurface::~PainterVideoSurface() {
  if (mailbox_) mailbox_->setConvertedSize({});
}

void PainterVideoSurface::setMailbox(std::shared_ptr<PaneFrameMailbox> mailbox) {
  if (mailbox_ && mailbox_ != mailbox) mailbox_->setConvertedSize({});
  mailbox_ = std::move(mailbox);
  if (mailbox_) mailbox_->setConvertedSize(size());
  convertedSequence_ = 0;
  update();
}

void PainterVideoSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (mailbox_) mailbox_->setConvertedSize(size());
}

bool PainterVideoSurface::convert(const PresentedFrame& frame, const QSize& size) {
  const char* error = nullptr;
  if (!scaler_.convert(frame.picture.view(), frame.source, size, converted_, &error)) {
    if (!failureReported_)
      LOG_ERROR("video pane: %s (%dx%d to %dx%d)", error, frame.source.width(), frame.source.height(), size.width(),
                size.height());
    failureReported_ = true;
    return false;
  }
  failureReported_ = false;
  return true;
}

void PainterVideoSurface::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PresentedFrame* frame = mailbox_ ? mailbox_->take() : nullptr;
  const QRect dest = frame ? frameDestination(*frame, size()) : QRect();
  // The background only where the picture does not cover the surface: the
  // bands beside it, not the whole surface under it (at 25 pictures a second
  // per pane, filling under the picture cost the UI thread more than drawing it).
  if (dest != rect())
    for (const QRect& band : QRegion(rect()).subtracted(dest)) painter.fillRect(band, kPaneBackground);
  if (!frame || dest.isEmpty()) return;
  if (!frame->image.isNull()) {
    // Converted by the camera's thread; scaled here only for the pictures
    // converted before the surface's last change of size.
    if (frame->image.size() == dest.size())
      painter.drawImage(dest.topLeft(), frame->image);
    else
      painter.drawImage(dest, frame->image);
    return;
  }
  if (!isValidSourceRect(frame->source, frame->picture.width(), frame->picture.height())) {
    painter.fillRect(rect(), kPaneBackground);
    return;
  }
  const bool current = frame->sequence == convertedSequence_ && converted_.size() == dest.size() &&
                       frame->source == convertedSource_;
  if (!current) {
    convertedSequence_ = 0;
    if (!convert(*frame, dest.size())) {
      painter.fillRect(rect(), kPaneBackground);
      return;
    }
    convertedSequence_ = frame->sequence;
    convertedSource_ = frame->source;
  }
  painter.drawImage(dest.topLeft(), converted_);
}
