#pragma once
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "common/WindowMessage.h"
#include "media/IRenderTarget.h"
#include "ui/video/PaneFrameMailbox.h"
#include "ui/video/VideoSurface.h"

class QLabel;

// A pane window that the media pipeline draws camera pictures into. It has a
// handle in the window registry from construction to destruction: that handle
// is the window given to the coordinator's openLive (or startPlayback), and
// the pane render target reaches the pane through it. Without video the
// pane shows its background colour; while a picture is presented its video
// surface covers it. Messages posted to the handle arrive at HandleMessage
// (MSG_PANE_LOADED from the display handler, for instance); the video
// notices of the render target are handled here.
//
// With the stale warning on, a pane whose video has brought no new picture
// for that long shows the time of its last picture over it, until pictures
// come again or the video stops. UI thread only.
class VideoPaneWidget : public QWidget {
  Q_OBJECT

 public:
  // Library-internal message: the render target's notice that its mailbox
  // (the payload) has a new picture or was cleared.
  static constexpr std::uint32_t kMsgVideoNotice = 0x8000 + 0x300;
  // How long a live camera may send nothing before its pane says so.
  static constexpr std::chrono::milliseconds kStaleAfter{3000};

  // `kind` comes from probeVideoSurfaceKind(), asked once for all panes.
  explicit VideoPaneWidget(VideoSurfaceKind kind, QWidget* parent = nullptr);
  ~VideoPaneWidget() override;

  mc::WindowHandle handle() const { return handle_; }
  VideoSurfaceKind surfaceKind() const { return surface_->kind(); }
  // Whether a picture is presented (the video surface is up).
  bool showsVideo() const;
  // Figures of the pictures presented since the current video began.
  PaneVideoStats videoStats() const;
  // The client area in screen coordinates.
  WindowGeometry clientGeometry() const;
  // What the pane shows now (its background, or its video), drawn afresh:
  // for tests and screenshots.
  QImage grabPane();

  // Turns the stale warning on (after `silence` without a new picture) or
  // off (zero, the default).
  void setStaleWarning(std::chrono::milliseconds silence);
  std::chrono::milliseconds staleWarning() const { return staleAfter_; }
  // Whether the warning is up, and its text: the time of the last picture,
  // "yyyy-MM-dd HH:mm:ss" local time.
  bool showsStaleWarning() const;
  QString staleWarningText() const;

  // Whether the pane says (bottom right, "仅关键帧") that its camera's
  // pipeline decodes only key frames because the processor is overloaded.
  // The pipeline tells the pane with MSG_PANE_KEYFRAMES_ONLY; the end of the
  // video ends it.
  bool showsKeyFramesOnly() const;

 protected:
  // Posted messages other than the video notices.
  virtual void HandleMessage(const mc::WindowMessage& message);

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void onVideoNotice(const std::shared_ptr<PaneFrameMailbox>& mailbox);
  void publishGeometry();
  void checkStale();
  void hideStaleWarning();
  void placeStaleWarning();
  void setKeyFramesOnly(bool on);
  void showKeyFramesOnly();
  void placeKeyFramesOnly();

  std::unique_ptr<IVideoSurface> surface_;
  std::shared_ptr<PaneFrameMailbox> mailbox_;  // the current video, or null
  mc::WindowHandle handle_ = mc::kNoWindow;

  std::chrono::milliseconds staleAfter_{0};
  std::chrono::steady_clock::time_point lastPictureTick_;   // when the last picture came
  std::chrono::system_clock::time_point lastPictureTime_;   // the same, as a time of day
  QTimer staleTimer_;  // runs while the warning is on and video is shown
  QLabel* staleLabel_ = nullptr;  // made when first needed

  bool keyFramesOnly_ = false;         // as the pipeline last said, for the current video
  QLabel* keyFramesLabel_ = nullptr;   // made when first needed
};

// The render target's video notice carries the pane's mailbox.
template <>
struct mc::MessagePayload<VideoPaneWidget::kMsgVideoNotice> : mc::Carries<PaneFrameMailbox> {};

// The pane registered under `handle`, or null; UI thread. Finds the pane
// also when the handle belongs to an object inside it.
VideoPaneWidget* findVideoPane(mc::WindowHandle handle);
