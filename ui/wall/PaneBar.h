#pragma once
#include <QString>
#include <memory>

#include "catalogue/CatalogueParam.h"
#include "ui/lib/WindowImplBase.h"
#include "ui/wall/PaneCommand.h"

class CCameraLogic;
class IPaneCameras;

// What the two bars over the selected live pane share (CWinSub at its
// bottom, CWinSubUp at its top): a child window of the main window made from
// a layout of the skin folder "WinSub" and hidden until the wall places it,
// the pane and camera it shows, and the main window its commands go to. UI
// thread.
class PaneBar : public WindowImplBase {
 public:
  static constexpr int kHeight = 26;

  QString GetWindowClassName() const override { return QStringLiteral("DUIWinSubWin"); }

  // Builds the bar inside the main window, hidden.
  bool CreateBar(mc::WindowHandle mainWindow);

  int paneIndex() const { return paneIndex_; }
  SxtParamPtr camera() const { return camera_.lock(); }

 protected:
  // `title` names the bar's window.
  PaneBar(std::shared_ptr<IPaneCameras> cameras, QString title);

  QString GetSkinFolder() const override { return QStringLiteral("WinSub"); }

  // The pane and camera shown from now on.
  void setPane(int paneIndex, const SxtParamPtr& camera);
  // The camera's live view, or null.
  std::shared_ptr<CCameraLogic> liveView(const SxtParamPtr& camera) const;
  // A PaneCommand about `camera` to the main window.
  void postCommand(const SxtParamPtr& camera, PaneCommand::Kind kind, int value = 0) const;

  mc::WindowHandle mainWindow() const { return mainWindow_; }

 private:
  const std::shared_ptr<IPaneCameras> cameras_;
  const QString title_;
  mc::WindowHandle mainWindow_ = mc::kNoWindow;
  int paneIndex_ = -1;
  std::weak_ptr<SxtParam> camera_;
};
