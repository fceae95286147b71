/*
 * Exports a time range of recordings for one or several cameras and shows the progress.
 * startExport makes one RangeExport per camera and a pool with one thread per camera; each task
 * writes its result and an ended flag at its own index in a shared Results, under that object's
 * mutex. A timer on the UI thread polls the jobs' progress and the ended flags, and once every
 * flag is set it lists the files or errors. Cancelling, closing and destruction all go through
 * each job's Cancel, and the pool's stop waits for the tasks.
 */
#include "ui/mainwnd/ExportDlg.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "core/ThreadPool.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/Notify.h"
#include "ui/lib/WindowRegistry.h"

namespace {

QString rangeText(const mc::playback::SearchTime& from, const mc::playback::SearchTime& to) {
  const std::string start = mc::playback::formatSearchTime(from);
  std::string end = mc::playback::formatSearchTime(to);
  // When the first ten characters of both texts match, the end drops its first eleven characters,
  // so a range within one day shows the date only once.
  if (end.compare(0, 10, start, 0, 10) == 0) end = end.substr(11);  // the same day: the time alone
  return QString::fromStdString(start + " — " + end);
}

QString namesOf(const std::vector<SxtParamPtr>& cameras) {
  QStringList names;
  // Names are joined with "、"; an empty camera list gives an empty string.
  for (const auto& camera : cameras) names << QString::fromStdString(camera->name.get());
  return names.join(QStringLiteral("、"));
}

}  // namespace

CExportDlg::CExportDlg(SxtParamPtr selected, std::vector<SxtParamPtr> allOpen, mc::playback::SearchTime from,
                       mc::playback::SearchTime to, std::string folder, Opener opener)
    : selected_(std::move(selected)),
      allOpen_(std::move(allOpen)),
      from_(from),
      to_(to),
      folder_(std::move(folder)),
      opener_(std::move(opener)),
      results_(std::make_shared<Results>()) {}

CExportDlg::~CExportDlg() {
  // Every job is cancelled before the pool stops, so stop does not wait for complete exports.
  for (const auto& job : jobs_) job->Cancel();
  if (pool_) pool_->stop();  // waits for the cancelled exports to end
}

int CExportDlg::Run(mc::WindowHandle owner) {
  // An invalid owner is replaced by no owner; a failed Create returns kIdCancel.
  if (!ui::isWindow(owner)) owner = mc::kNoWindow;
  if (Create(owner, QStringLiteral("导出录像"), ui::kWsOverlappedWindow, 0, 0, 0, 520, 300) == mc::kNoWindow)
    return ui::kIdCancel;
  CenterWindow();
  return ShowModal();
}

std::vector<SxtParamPtr> CExportDlg::cameras() const {
  auto* all = FindControl<QAbstractButton>("exportAll");
  // All panes are used only when the box is checked and panes are open; otherwise the selected
  // camera alone, or none.
  if (all && all->isChecked() && !allOpen_.empty()) return allOpen_;
  return selected_ ? std::vector<SxtParamPtr>{selected_} : std::vector<SxtParamPtr>{};
}

void CExportDlg::InitWindow() {
  if (QWidget* range = FindControl("exportRange")) ui::SetText(range, rangeText(from_, to_));
  if (QWidget* names = FindControl("exportCameras")) ui::SetText(names, namesOf(cameras()));
  // Choosing all panes is offered only when more than one pane is open.
  if (auto* all = FindControl<QAbstractButton>("exportAll")) all->setEnabled(allOpen_.size() > 1);
  if (QWidget* status = FindControl("exportStatus"))
    ui::SetText(status, QStringLiteral("保存到 ") + QString::fromStdString(folder_));
  if (auto* bar = FindControl<QProgressBar>("exportProgress")) bar->setValue(0);
  // Nothing runs yet, so cancel stays disabled until startExport.
  if (QWidget* cancel = FindControl("cancelBtn")) cancel->setEnabled(false);
}

void CExportDlg::Notify(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  if (msg.type == ui::kNotifyClick) {
    if (name == "exportBtn") return startExport();
    if (name == "cancelBtn") return cancelExport();
    if (name == "closebtn") return closeWindow();
  }
  if (msg.type == ui::kNotifySelectChanged && name == "exportAll") {
    if (QWidget* names = FindControl("exportCameras")) ui::SetText(names, namesOf(cameras()));
    return;
  }
  WindowImplBase::Notify(msg);
}

void CExportDlg::startExport() {
  // Ignored while running or when there is no camera. results_ is a new object for each run, so
  // the timer reads only this run's flags.
  if (running()) return;
  const std::vector<SxtParamPtr> chosen = cameras();
  if (chosen.empty()) return;
  if (pool_) pool_->stop();
  jobs_.clear();
  jobCameras_ = chosen;
  results_ = std::make_shared<Results>();
  results_->results.resize(chosen.size());
  results_->ended.assign(chosen.size(), false);
  finished_ = false;
  // One thread per camera: each export waits for its playback.
  pool_ = ThreadPool::create(static_cast<int>(chosen.size()), "export");
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const SxtParamPtr camera = chosen[i];
    auto job = std::make_shared<mc::playback::RangeExport>(
        camera, from_, to_, folder_,
        [opener = opener_, camera](const PipelineFactory& factory, std::string& error) {
          return opener ? opener(camera, factory, error) : nullptr;
        });
    jobs_.push_back(job);
    // Each task holds the shared Results and its own index, so tasks write separate slots, and a
    // flag is set under the lock together with its result.
    pool_->post([job, results = results_, i] {
      mc::playback::ExportResult result = job->Run();
      std::lock_guard lock(results->lock);
      results->results[i] = std::move(result);
      results->ended[i] = true;
    });
  }
  // Export and the all-panes choice are locked during the run; the timer then polls every
  // kProgressPeriodMs.
  if (QWidget* button = FindControl("exportBtn")) button->setEnabled(false);
  if (QWidget* all = FindControl("exportAll")) all->setEnabled(false);
  if (QWidget* cancel = FindControl("cancelBtn")) cancel->setEnabled(true);
  if (QWidget* status = FindControl("exportStatus")) ui::SetText(status, QStringLiteral("正在导出…"));
  SetTimer(kProgressTimer, kProgressPeriodMs);
}

void CExportDlg::cancelExport() {
  // Only asks the jobs to stop; the timer sees them end and calls showResults.
  for (const auto& job : jobs_) job->Cancel();
  if (QWidget* cancel = FindControl("cancelBtn")) cancel->setEnabled(false);
  if (running()) {
    if (QWidget* status = FindControl("exportStatus")) ui::SetText(status, QStringLiteral("正在取消…"));
  }
}

std::vector<mc::playback::ExportResult> CExportDlg::results() const {
  std::lock_guard lock(results_->lock);
  return results_->results;
}

bool CExportDlg::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == ui::kMsgTimer && message.wParam == kProgressTimer) {
    showProgress();
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}

void CExportDlg::showProgress() {
  double sum = 0;
  for (const auto& job : jobs_) sum += job->Progress();
  // Percent is the mean job progress times 100, rounded: two jobs at 0.5 and 0.26 give 100 × 0.76
  // / 2 = 38.
  const int percent = jobs_.empty() ? 0 : static_cast<int>(std::lround(100 * sum / jobs_.size()));
  if (auto* bar = FindControl<QProgressBar>("exportProgress")) bar->setValue(percent);
  bool allEnded = false;
  {
    std::lock_guard lock(results_->lock);
    allEnded = std::all_of(results_->ended.begin(), results_->ended.end(), [](bool ended) { return ended; });
  }
  // The timer keeps running until every slot is marked ended; finished_ then makes running()
  // false.
  if (!allEnded) return;
  KillTimer(kProgressTimer);
  finished_ = true;
  showResults();
  // A close asked for during the run happens now, after the results were shown.
  if (closeWhenEnded_) Close(ui::kIdCancel);
}

void CExportDlg::showResults() {
  using mc::playback::ExportOutcome;
  QStringList lines;
  int done = 0;
  bool cancelled = false;
  // Any cancelled job switches the heading to the cancelled text; finished files and errors are
  // still listed one per line, in camera order.
  for (const auto& result : results()) {
    if (result.outcome == ExportOutcome::kDone) {
      ++done;
      lines << QString::fromStdString(result.file);
    } else if (result.outcome == ExportOutcome::kCancelled) {
      cancelled = true;
    } else {
      lines << QString::fromStdString(result.error);
    }
  }
  QString head = cancelled ? QStringLiteral("已取消导出") : QStringLiteral("导出完成：%1 个文件").arg(done);
  // The bar goes back to 0 only after a cancel.
  if (auto* bar = FindControl<QProgressBar>("exportProgress"); bar && cancelled) bar->setValue(0);
  if (QWidget* status = FindControl("exportStatus")) ui::SetText(status, (QStringList{head} + lines).join('\n'));
  if (QWidget* button = FindControl("exportBtn")) button->setEnabled(true);
  if (QWidget* all = FindControl("exportAll")) all->setEnabled(allOpen_.size() > 1);
  if (QWidget* cancel = FindControl("cancelBtn")) cancel->setEnabled(false);
}

void CExportDlg::OnSysClose() { closeWindow(); }

void CExportDlg::closeWindow() {
  // With nothing running the window closes at once.
  if (!running()) {
    Close(ui::kIdCancel);
    return;
  }
  // The exports end (and remove their files) first; the timer closes then.
  closeWhenEnded_ = true;
  cancelExport();
}
