#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/RangeExport.h"
#include "catalogue/CatalogueParam.h"
#include "ui/lib/WindowImplBase.h"

class CCameraPlayBack;
class ThreadPool;

// The playback page's export window: a range of recordings from the selected
// pane's camera, or with "所有回放窗口" checked from every open playback
// pane's camera, to MP4 files in a folder (the capture folder), one
// mc::playback::RangeExport per camera. "导出" starts them on the window's
// pool; a timer shows their progress; "取消" cancels them (their files are
// removed); once all have ended the window lists the files written or says
// what went wrong. Closing the window while exports run cancels them and
// closes when they have ended. Window class "导出录像", layout "ExportDlg.xml".
//
// UI thread; the exports run on the pool and share only their own atomics and
// the results under resultsLock_ with the window.
class CExportDlg : public WindowImplBase {
 public:
  static constexpr unsigned kProgressTimer = 1790;
  static constexpr unsigned kProgressPeriodMs = 200;

  // Opens a playback of `camera` whose pipeline `factory` makes (the
  // coordinator's openDetachedPlayback); null with the reason.
  using Opener = std::function<std::shared_ptr<CCameraPlayBack>(const SxtParamPtr& camera,
                                                                const PipelineFactory& factory, std::string& error)>;

  CExportDlg(SxtParamPtr selected, std::vector<SxtParamPtr> allOpen, mc::playback::SearchTime from,
             mc::playback::SearchTime to, std::string folder, Opener opener);
  ~CExportDlg() override;

  // Shows the window modally over `owner` (title "导出录像", centred).
  int Run(mc::WindowHandle owner);

  QString GetWindowClassName() const override { return QStringLiteral("导出录像"); }

  // "导出" and "取消" (tests press them as the operator would).
  void startExport();
  void cancelExport();
  bool running() const { return !jobs_.empty() && !finished_; }
  // The results of the last export, one per camera (after it ended).
  std::vector<mc::playback::ExportResult> results() const;

 protected:
  QString GetSkinFile() const override { return QStringLiteral("ExportDlg.xml"); }
  void InitWindow() override;
  void Notify(TNotifyUI& msg) override;
  bool HandleMessage(const mc::WindowMessage& message) override;
  void OnSysClose() override;

 private:
  void showProgress();
  void showResults();
  void closeWindow();
  std::vector<SxtParamPtr> cameras() const;

  const SxtParamPtr selected_;
  const std::vector<SxtParamPtr> allOpen_;
  const mc::playback::SearchTime from_;
  const mc::playback::SearchTime to_;
  const std::string folder_;
  const Opener opener_;
  std::shared_ptr<ThreadPool> pool_;
  std::vector<std::shared_ptr<mc::playback::RangeExport>> jobs_;
  std::vector<SxtParamPtr> jobCameras_;
  struct Results {
    std::mutex lock;
    std::vector<mc::playback::ExportResult> results;
    std::vector<bool> ended;
  };
  std::shared_ptr<Results> results_;
  bool finished_ = false;
  bool closeWhenEnded_ = false;
};
