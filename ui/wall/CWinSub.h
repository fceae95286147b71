#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "catalogue/CatalogueParam.h"
#include "ui/wall/PaneBar.h"

class IPaneCameras;

// The bottom bar of the selected live pane: snapshot, sound, playback,
// record, digital zoom, PTZ, quality list, talk and clock buttons, each shown
// when the pane's camera can do it, with images telling the camera's state.
// Layout "WinSub.xml" of the skin folder "WinSub". Buttons post PaneCommand
// to the main window (or act on the camera's live view directly: record,
// zoom, clock). UI thread.
class CWinSub : public PaneBar {
 public:
  static constexpr int kQualityRowHeight = 22;

  explicit CWinSub(std::shared_ptr<IPaneCameras> cameras);

  // Shows the buttons for the camera of pane `paneIndex` (none without one).
  void Refresh(int paneIndex, const SxtParamPtr& camera);
  // Controls that stay hidden whatever the camera offers: the commands whose
  // windows this client does not have.
  void setUnavailable(QStringList names) { unavailable_ = std::move(names); }
  // Whether the account may play recordings back, asked at each refresh;
  // "playbackBtn" shows only then (always when not set).
  void setPlaybackAllowed(std::function<bool()> allowed) { playbackAllowed_ = std::move(allowed); }

 protected:
  QString GetSkinFile() const override { return QStringLiteral("WinSub.xml"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;

 private:
  void OnButton(const QString& name, const SxtParamPtr& camera);
  void setImages(const QString& button, const QString& normal, const QString& hot) const;
  void showControl(const QString& name, bool shown) const;

  QStringList unavailable_;
  std::function<bool()> playbackAllowed_;
};

// The text shown for the clock the "timeBtn" sets: local time as
// "%Y-%m-%d %H:%M:%S".
std::string deviceClockText();
