#pragma once
#include <QString>
#include <memory>

#include "catalogue/CatalogueParam.h"
#include "ui/wall/PaneBar.h"

class IPaneCameras;

// The top bar of the selected live pane: the stop button, the camera's name,
// its status text (the data rate or the last error, refreshed every 500 ms)
// and the recording mark while the camera records. Layout "WinSubUp.xml" of
// the skin folder "WinSub". UI thread.
class CWinSubUp : public PaneBar {
 public:
  static constexpr unsigned kStatusTimer = 2024;
  static constexpr unsigned kStatusPeriodMs = 500;

  explicit CWinSubUp(std::shared_ptr<IPaneCameras> cameras);

  void Refresh(int paneIndex, const SxtParamPtr& camera);

 protected:
  QString GetSkinFile() const override { return QStringLiteral("WinSubUp.xml"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  bool HandleMessage(const mc::WindowMessage& message) override;

 private:
  bool recording(const SxtParamPtr& camera) const;
  void showStatus();
};
