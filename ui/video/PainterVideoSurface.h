#pragma once
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "media/IRenderTarget.h"
#include "ui/video/PictureScaler.h"
#include "ui/video/VideoSurface.h"

// The surface of a pane where no OpenGL context can be had: libswscale
// converts the source rectangle of each picture (BT.601, limited range) to
// RGB at the size it is drawn, and QPainter draws it into the pane less its
// trims. The surface tells its mailbox its size, so the conversion runs on
// the camera's dispatch thread (PaneRenderTarget) and the UI thread only
// draws; a picture handed over as planes (before the writer learnt the size)
// is converted here, once per new picture or size.
class PainterVideoSurface : public QWidget, public IVideoSurface {
 public:
  explicit PainterVideoSurface(QWidget* parent);
  ~PainterVideoSurface() override;

  QWidget* widget() override { return this; }
  VideoSurfaceKind kind() const override { return VideoSurfaceKind::Painter; }
  void setMailbox(std::shared_ptr<PaneFrameMailbox> mailbox) override;
  void frameArrived() override { update(); }
  QImage grabFrame() override { return grab().toImage(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool convert(const PresentedFrame& frame, const QSize& size);

  std::shared_ptr<PaneFrameMailbox> mailbox_;
  PictureScaler scaler_;
  QImage converted_;
  std::uint64_t convertedSequence_ = 0;
  mc::Rect convertedSource_;
  bool failureReported_ = false;
};
