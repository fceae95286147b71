/*
 * Feeds one pane's mailbox from a camera's dispatch thread. OpenFor accepts only a YV12 picture of
 * even, positive size for an existing window. Render then either copies the planes into the write
 * buffer or, when the surface has asked for RGB, keeps the picture's address so that Present
 * converts the part to show at the surface's size. Present publishes what Render left and posts a
 * notice through tellPane; Erase and the destructor clear the mailbox the same way.
 */
#include "ui/video/PaneRenderTarget.h"

#include <QCoreApplication>
#include <QThread>
#include <cstring>

#include "core/OLog.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/video/PaneFrameMailbox.h"
#include "ui/video/VideoPaneWidget.h"

namespace {

bool onUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

PaneRenderTarget::PaneRenderTarget(mc::WindowHandle window)
    : mailbox_(std::make_shared<PaneFrameMailbox>()), window_(window) {}

PaneRenderTarget::~PaneRenderTarget() { tellPane(mailbox_->clear()); }

bool PaneRenderTarget::Open(int format, mc::WindowHandle window, int width, int height, const DisplayTrims& trims) {
  trims_ = trims;
  window_ = window;
  format_ = format;
  return OpenFor(width, height);
}

bool PaneRenderTarget::OpenFor(int width, int height) {
  open_ = false;
  width_ = width;
  height_ = height;
  const mc::WindowHandle window = window_;
  if (window == mc::kNoWindow || window == static_cast<mc::WindowHandle>(-1)) return false;
  // Odd sizes are refused because each chroma sample covers 2 x 2 pixels: 1280 x 720 opens, 1281 x
  // 720 does not.
  if (format_ != kFormatYv12 || width <= 0 || height <= 0 || width % 2 || height % 2) return false;
  if (!ui::isWindow(window)) return false;
  source_ = mc::Rect{0, 0, width, height};
  open_ = true;
  return true;
}

void PaneRenderTarget::Close() {
  open_ = false;
  rendered_ = false;
  held_ = nullptr;
}

bool PaneRenderTarget::Render(const std::uint8_t* picture, int width, int height) {
  // A picture of another size reopens the target; when the new size is refused, open_ stays false
  // and the picture is dropped below, still returning true.
  if (width != width_ || height != height_) {
    Close();
    OpenFor(width, height);
  }
  if (!open_ || !picture) return true;
  // Each picture starts with the whole frame as its source; a SetSourceRect made before Present
  // narrows it.
  source_ = mc::Rect{0, 0, width, height};
  rendered_ = true;
  if (!mailbox_->convertedSize().isEmpty()) {
    held_ = picture;  // converted by Present, once the part to show is known
    return true;
  }
  held_ = nullptr;
  copyPlanes(picture);
  return true;
}

void PaneRenderTarget::copyPlanes(const std::uint8_t* picture) {
  Yv12Picture& buffer = mailbox_->writeBuffer();
  buffer.resize(width_, height_);
  std::memcpy(buffer.data(), picture, buffer.size());
  mailbox_->writeImage() = QImage();
}

// The held picture's source rectangle in RGB at the surface's size less the
// trims; planes as they are when that cannot be done.
void PaneRenderTarget::convertHeld() {
  const std::uint8_t* picture = held_;
  held_ = nullptr;
  const QSize surface = mailbox_->convertedSize();
  const mc::Rect dest = destinationRect(WindowGeometry{0, 0, surface.width(), surface.height()}, trims_);
  const char* error = nullptr;
  if (dest.width() > 0 && dest.height() > 0 &&
      scaler_.convert(Yv12View{picture, width_, height_}, source_, QSize(dest.width(), dest.height()),
                      mailbox_->writeImage(), &error)) {
    conversionFailed_ = false;
    return;
  }
  // An empty destination gives no error and no log. Either way the planes are handed over, and
  // copyPlanes nulls the image, so the painter surface converts them itself.
  if (error && !conversionFailed_)
    LOG_ERROR("video pane: %s (%dx%d to %dx%d); the pane converts it itself", error, width_, height_, dest.width(),
              dest.height());
  conversionFailed_ = error != nullptr;
  copyPlanes(picture);
}

bool PaneRenderTarget::SetSourceRect(int top, int bottom, int left, int right) {
  const mc::Rect rect{left, top, right, bottom};
  if (!isValidSourceRect(rect, width_, height_)) return false;
  source_ = rect;
  return true;
}

bool PaneRenderTarget::Present() {
  if (!open_ || !ui::isWindow(window_)) {
    // A held picture is the caller's and must not outlive this call.
    if (held_) rendered_ = false;
    held_ = nullptr;
    return false;
  }
  if (!rendered_) return true;  // nothing new: the pane keeps what it shows
  rendered_ = false;
  if (held_) convertHeld();
  tellPane(mailbox_->publish(source_, trims_));
  return true;
}

void PaneRenderTarget::SetTrims(const DisplayTrims& trims) { trims_ = trims; }

void PaneRenderTarget::Erase() { tellPane(mailbox_->clear()); }

WindowGeometry PaneRenderTarget::Geometry() const {
  // Only the UI thread may look the pane up; other threads get what the pane last stored with
  // setGeometry.
  if (onUiThread()) {
    if (const VideoPaneWidget* pane = findVideoPane(window_)) return pane->clientGeometry();
    return WindowGeometry{};
  }
  return mailbox_->geometry();
}

void PaneRenderTarget::tellPane(bool needed) {
  if (!needed) return;
  // A failed post resets the pending flag, so the next publish or clear asks for a notice again.
  if (!ui::postWindowMessage(window_, mc::message<VideoPaneWidget::kMsgVideoNotice>(mailbox_)))
    mailbox_->noticeLost();
}

RenderTargetFactory paneRenderTargetFactory() {
  return [](mc::WindowHandle window) -> std::unique_ptr<IRenderTarget> {
    return std::make_unique<PaneRenderTarget>(window);
  };
}
