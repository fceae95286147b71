/*
 * The playback page of the main window: a wall of playback panes, the relay tree, the recorded-day
 * options, the progress bar and the labels, all handled on the UI thread. Opening a camera and
 * searching its records call the coordinator on the window's worker pool behind the waiting
 * window, then update the wall and the page. Playback views report through this page's notify
 * methods, which only post window messages, so the labels and the bar change later in onPlayTime.
 * rebuild() is the one place that resets every control and derives it again from the selected
 * pane's camera and its playback. opened_ lists the cameras this page started and reporters_ the
 * views whose notify points at it; the destructor empties both.
 */
#include "ui/mainwnd/PlaybackPage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "camera/CCameraPlayBack.h"
#include "camera/SearchRange.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "media/IVideoState.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/controls/PictrueDlg.h"
#include "ui/controls/PlayProgressUI.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ControlOps.h"
#include "ui/mainwnd/ExportDlg.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

// The controls a page rebuild disables first and enables again when the
// selected pane's camera has a playback.
const char* const kPlaybackControls[] = {"BackPicBtn", "rewind",     "searchrecording", "play",
                                          "closeplayback", "fastforward", "synchronize", "pause",
                                          "StartTime",  "EndTime",    "BacksondBtn",     "huifangleixing"};

// Button image descriptions, used in normal/hot pairs through setImages; the record and zoom pairs
// are also passed swapped, so the "on" picture becomes the normal one.
const QString kSoundOn = QStringLiteral("file='ViewPng/sond-n.png' ");
const QString kSoundOnHot = QStringLiteral("file='ViewPng/sond-h.png' ");
const QString kSoundOff = QStringLiteral("file='ViewPng/nosond-n.png' ");
const QString kSoundOffHot = QStringLiteral("file='ViewPng/nosond-h.png' ");
const QString kRecord = QStringLiteral("file='ViewPng/panelRecodr.png' ");
const QString kRecordOn = QStringLiteral("file='ViewPng/panelRecodr1.png' ");
const QString kZoom = QStringLiteral("file='ViewPng/panelZoom.png' ");
const QString kZoomOn = QStringLiteral("file='ViewPng/panelZoom1.png' ");

// Each day option gets this fixed width; the group name is set on the exclusive button group that
// holds the options.
constexpr int kDayOptionWidth = 90;
constexpr char kDayGroup[] = "PlayBackDataGroup";

// Midnight of the date: the search range is built from whole days, and any time shown in the date
// edits is dropped.
mc::playback::SearchTime dayOf(const QDate& date) {
  return mc::playback::SearchTime{date.year(), date.month(), date.day(), 0, 0, 0};
}

// Looked up on every call and may be null once the coordinator is gone, so each caller checks the
// result.
std::shared_ptr<CMainLogic> coordinator() { return AppContext::instance().getMainLogic(); }

}  // namespace

// The main window's handle is kept here, and every message box and posted report of the page goes
// to it.
CPlaybackPage::CPlaybackPage(CMainWnd& window) : window_(window), mainHwnd_(window.GetHWND()) {}

// Runs in two steps: first every view is detached so no report lands on a destroyed page, then
// every playback this page started is stopped.
CPlaybackPage::~CPlaybackPage() {
  // SetNotify(nullptr) returns once a report in flight to this page is done.
  for (const auto& reporter : reporters_) {
    // A view already destroyed fails to lock and needs no detaching.
    if (const auto view = reporter.lock()) view->SetNotify(nullptr);
  }
  // By the page's own list: the panes may be gone with the main window.
  const auto logic = coordinator();
  if (!logic) return;
  // This is the coordinator's stopPlayback, not the page's, so opened_ is not changed while it is
  // walked and no tree row is refreshed.
  for (const SxtParamPtr& camera : opened_) logic->stopPlayback(camera);
}

// Keeps reporters_ without duplicates or dead entries: expired pointers and any earlier entry for
// the same view are dropped, then the view is added once. Calling it after each search for the
// same view still leaves one entry.
void CPlaybackPage::listenTo(const std::shared_ptr<CCameraPlayBack>& view) {
  std::erase_if(reporters_, [&](const auto& reporter) {
    const auto known = reporter.lock();
    return !known || known == view;
  });
  view->SetNotify(this);
  reporters_.push_back(view);
}

// Detaches the view before stopping it, so no report of the ending playback reaches the page.
// Every entry equal to the camera leaves opened_. The pane keeps the camera; closeSelected empties
// it.
void CPlaybackPage::stopPlayback(const SxtParamPtr& camera) {
  const auto logic = coordinator();
  if (!logic || !camera) return;
  if (const auto view = logic->getPlayback(camera)) view->SetNotify(nullptr);
  logic->stopPlayback(camera);
  std::erase(opened_, camera);
  if (tree_) tree_->RefreshRecord(camera);
}

// Must run once before the other methods have a wall; until then they return early on a null
// wall_. Any control may be missing by name, so each pointer is checked where it is used.
void CPlaybackPage::init() {
  wall_ = std::make_unique<CVideoPanelHandle>(CVideoPanelHandle::kPlayback, &window_);
  wall_->attach(mainHwnd_);
  wall_->setPosition(kLeft, kTop);
  wall_->setSize(kInitialWidth, kInitialHeight);
  // The first callback argument is ignored; choosing a pane syncs the tree row and rebuilds the
  // controls.
  wall_->setSelectionCallback([this](int, int index) { onSelection(index); });
  // The main window opens on the live page.
  wall_->hideAll();

  tree_ = window_.FindControl<CPlayBackRealyTree>("PlaybackRelayList");
  progress_ = window_.FindControl<CPlayProgressUI>("playbackprogress");
  days_ = window_.FindControl("SearchRetContainer");
  searchEdit_ = window_.FindControl<QLineEdit>("PlaybackserachEdit");
  nameLabel_ = window_.FindControl<QLabel>("showname");
  timeLabel_ = window_.FindControl<QLabel>("showtime");
  speedLabel_ = window_.FindControl<QLabel>("showspeed");
  if (days_) {
    // Parented to the day container, so Qt deletes it with the container; exclusive, so at most
    // one day is checked, which selectedDay relies on.
    dayGroup_ = new QButtonGroup(days_);
    dayGroup_->setObjectName(kDayGroup);
    dayGroup_->setExclusive(true);
  }
  // The widest search allowed: the last seven days.
  const QDate today = QDate::currentDate();
  // Six days back plus today gives seven calendar days: on the 10th the start shows the 4th.
  if (auto* start = window_.FindControl<QDateTimeEdit>("StartTime")) start->setDate(today.addDays(-6));
  if (auto* end = window_.FindControl<QDateTimeEdit>("EndTime")) end->setDate(today);
  // Hidden until rebuild shows play or pause from the reported state.
  if (QWidget* play = window_.FindControl("play")) play->hide();
  rebuild();
}

// Subtracts the page margins from the window size. Unless the playback page is current, the panes
// are hidden again, so a resize leaves none over another page.
void CPlaybackPage::onSize(int width, int height) {
  if (!wall_) return;
  wall_->setSize(width - kWidthMargin, height - kHeightMargin);
  if (window_.currentPage() != CMainWnd::kPlaybackPage) wall_->hideAll();
}

// Applies the current pane count again with true as its second argument and selects the last
// selected pane, or pane 0 when none was selected.
void CPlaybackPage::show() {
  if (!wall_) return;
  wall_->setLayout(wall_->currentCount(), true);
  wall_->select(wall_->selectedIndex() >= 0 ? wall_->selectedIndex() : 0);
}

void CPlaybackPage::hide() {
  if (wall_) wall_->hideAll();
}

void CPlaybackPage::showMessage(const QString& text) const { CPopMessageBox::ShowMessage(mainHwnd_, text); }

// Null when there is no wall or the selected pane holds no camera.
SxtParamPtr CPlaybackPage::selectedCamera() const {
  return wall_ ? wall_->cameraOfPane(wall_->selectedIndex()) : nullptr;
}

std::shared_ptr<CCameraPlayBack> CPlaybackPage::selectedPlayback() const {
  const auto logic = coordinator();
  const SxtParamPtr camera = selectedCamera();
  return logic && camera ? logic->getPlayback(camera) : nullptr;
}

// The tree follows the wall: the row of the pane's camera is selected when found. rebuild runs for
// an empty pane too, which turns the controls off.
void CPlaybackPage::onSelection(int index) {
  if (tree_)
    if (const SxtParamPtr camera = wall_->cameraOfPane(index))
      if (CTreeNode* row = tree_->FindRow(camera)) tree_->SelectRow(row);
  rebuild();
}

// ---- opening ----------------------------------------------------------------

bool CPlaybackPage::openForPlayback(const SxtParamPtr& camera) {
  // Reset first so each early return leaves it false; only the full-wall case and a success set it
  // true.
  openResult_ = false;
  const auto logic = coordinator();
  // Only camera records open; a node record returns false.
  if (!camera || !wall_ || !logic || camera->type != IParam::kCameraType) return false;
  // A camera already playing in a pane has that pane selected first, so the pane search below
  // starts from it.
  if (logic->getPlayback(camera))
    if (const int shown = wall_->findPaneOfCamera(camera); shown >= 0) wall_->select(shown);
  if (camera->expired) {
    showMessage(QStringLiteral("该摄像头过期"));
    return false;
  }
  // findFreePane fills pane and may move index to the pane it picked; both are used after it.
  int index = wall_->selectedIndex();
  mc::WindowHandle pane = mc::kNoWindow;
  if (!wall_->findFreePane(index, pane)) {
    openResult_ = true;  // no free pane: nothing opens, and yet the page is shown
    return true;
  }
  // A pane taken from another camera's playback hands it over: that playback
  // ends, so no picture plays on unseen behind the new one.
  const SxtParamPtr previous = wall_->cameraOfPane(index);
  // Only a different camera (by id) that still has a playback counts as replaced; an empty pane or
  // the same camera replaces nothing.
  const bool replacing = previous && previous->id != camera->id && logic->getPlayback(previous);

  struct Outcome {
    bool ok = false;
    std::string error;
  };
  // Shared with the pool task, so the outcome stays alive for as long as the task holds it.
  auto outcome = std::make_shared<Outcome>();
  // The pane waits from now on: its first picture may be drawn while the
  // waiting window still runs, and its "loaded" must come after this.
  mc::post<mc::msg::MSG_PANE_LOADING>(pane);
  CLoadingDlg::RunWhile(mainHwnd_, window_.workerPool(), [logic, camera, pane, outcome] {
    outcome->ok = logic->startPlayback(camera, pane, outcome->error) == 1;
  });
  // The failure ends the pane's waiting with the "loaded" message that answers the "loading"
  // posted above.
  if (!outcome->ok) {
    mc::post<mc::msg::MSG_PANE_LOADED>(pane);
    showMessage(QString::fromStdString(outcome->error));
    return false;
  }
  // The old playback stops only after the new one started, so a failed open leaves it playing in
  // its pane.
  if (replacing) stopPlayback(previous);
  // Reports from the start: the time and the speed show before any search.
  if (const auto view = logic->getPlayback(camera)) listenTo(view);
  opened_.push_back(camera);
  wall_->assignCamera(index, camera);
  wall_->select(index);
  if (tree_) tree_->RefreshRecord(camera);
  openResult_ = true;
  return true;
}

// Only rows of this page's playback tree are handled; rows of other trees are ignored.
void CPlaybackPage::onItemActivate(CTreeNode* node) {
  if (!node || !node->record || node->tree != tree_) return;
  // Nothing of `node` is used after this: the waiting window's loop may
  // rebuild the tree.
  if (auto camera = std::dynamic_pointer_cast<SxtParam>(node->record)) openForPlayback(camera);
}

// Each click moves to the next match of the text; an empty text does nothing.
void CPlaybackPage::searchTree() {
  if (!searchEdit_ || !tree_) return;
  const QString text = searchEdit_->text();
  if (!text.isEmpty()) tree_->FindNext(text);
}

// ---- search -----------------------------------------------------------------

void CPlaybackPage::searchRecords() {
  // The day range is checked before a playback is looked up; a refused range shows the reason
  // rangeMessage gives for its verdict.
  auto* start = window_.FindControl<QDateTimeEdit>("StartTime");
  auto* end = window_.FindControl<QDateTimeEdit>("EndTime");
  if (!start || !end) return;
  const mc::playback::DaySearch range = mc::playback::searchBetweenDays(dayOf(start->date()), dayOf(end->date()));
  if (range.verdict != mc::playback::RangeVerdict::kAccepted) {
    showMessage(QString::fromStdString(mc::playback::rangeMessage(range.verdict)));
    return;
  }
  const auto view = selectedPlayback();
  if (!view) return;
  auto* kind = window_.FindControl<QComboBox>("huifangleixing");
  // "1" for any entry after the first of the type combo, "0" for the first entry or a missing
  // combo.
  const std::string type = kind && kind->currentIndex() > 0 ? "1" : "0";

  struct Outcome {
    bool ok = false;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  // The task holds the view by shared pointer, so the view outlives the search even if the pane is
  // closed meanwhile.
  CLoadingDlg::RunWhile(mainHwnd_, window_.workerPool(), [view, type, range, outcome] {
    outcome->ok = view->SearchRecord(type, range.startTime, range.stopTime, outcome->error);
  });
  if (outcome->ok) {
    // Listening again makes sure the reports reach this page; resetting shownCamera_ makes rebuild
    // check the first day instead of keeping the old one.
    listenTo(view);
    shownCamera_.reset();  // a new result: its first day
    rebuild();
  } else {
    showMessage(QString::fromStdString(outcome->error));
  }
}

// ---- the page's state -------------------------------------------------------

void CPlaybackPage::setImages(const char* name, const QString& normal, const QString& hot) const {
  if (auto* button = window_.FindControl<QAbstractButton>(name)) {
    ui::SetNormalImage(button, normal);
    ui::SetHotImage(button, hot);
  }
}

// QPointer skips buttons Qt already deleted; each button leaves the group before it is deleted.
// records_ is emptied as well, so showDay finds nothing until rebuild fills it again.
void CPlaybackPage::clearDays() {
  for (QPointer<QAbstractButton>& button : dayButtons_) {
    if (!button) continue;
    if (dayGroup_) dayGroup_->removeButton(button);
    delete button.data();
  }
  dayButtons_.clear();
  records_.clear();
}

// Works in four steps, each of which may stop early; later steps only switch on what step 1
// switched off. The kept day is read before clearDays deletes the buttons.
void CPlaybackPage::rebuild() {
  // A rebuild after a pause or a speed change keeps the day the operator
  // picked, when the playback still has it.
  const std::string keptDay = selectedDay();
  const SxtParamPtr shownBefore = shownCamera_.lock();

  // 1. Everything off.
  if (progress_) {
    // -1 is the no-position value; onPlayTime uses it too when the reported day is not the
    // selected one.
    progress_->SetPosition(-1);
    progress_->SetSegments({});
  }
  clearDays();
  for (const char* name : kPlaybackControls)
    if (QWidget* control = window_.FindControl(name)) control->setEnabled(false);
  setImages("BacksondBtn", kSoundOn, kSoundOnHot);
  setImages("recodrBtn", kRecord, kRecordOn);
  setImages("zoomBtn", kZoom, kZoomOn);
  if (nameLabel_) nameLabel_->clear();
  if (speedLabel_) speedLabel_->clear();
  for (const char* name : {"recodrBtn", "zoomBtn"})
    if (QWidget* control = window_.FindControl(name)) control->hide();

  // 2. A camera in the selected pane.
  const SxtParamPtr camera = selectedCamera();
  shownCamera_ = camera;
  if (!camera) return;
  // The type combo is the one control switched on for a camera that has no playback yet, so a
  // search type can be chosen before opening.
  if (QWidget* kind = window_.FindControl("huifangleixing")) kind->setEnabled(true);
  if (nameLabel_) nameLabel_->setText(QString::fromStdString(camera->name));

  // 3. Its playback.
  const auto logic = coordinator();
  const auto view = logic ? logic->getPlayback(camera) : nullptr;
  if (!view) return;
  for (const char* name : kPlaybackControls)
    if (QWidget* control = window_.FindControl(name)) control->setEnabled(true);
  for (const char* name : {"recodrBtn", "zoomBtn"})
    if (QWidget* control = window_.FindControl(name)) control->show();
  if (view->soundOn) setImages("BacksondBtn", kSoundOn, kSoundOnHot);
  else setImages("BacksondBtn", kSoundOff, kSoundOffHot);
  if (view->recording) setImages("recodrBtn", kRecordOn, kRecord);
  if (view->zooming) setImages("zoomBtn", kZoomOn, kZoom);
  // The buttons follow the state the relay reported.
  const bool paused = view->playState.load() == 0;
  if (QWidget* play = window_.FindControl("play")) play->setVisible(paused);
  if (QWidget* pause = window_.FindControl("pause")) pause->setVisible(!paused);
  if (speedLabel_) speedLabel_->setText(speedText(view->GetSpeed()));

  // 4. One option per recorded day; the first selected.
  view->GetRecords(records_);
  if (!days_ || !days_->layout()) return;
  for (const RecordDay& day : records_) {
    const QString text = QString::fromStdString(day.day);
    auto* option = new QPushButton(text, days_);
    option->setObjectName(text);
    option->setAccessibleName(text);
    option->setCheckable(true);
    option->setFocusPolicy(Qt::NoFocus);
    option->setFixedWidth(kDayOptionWidth);
    option->setProperty("align", QStringLiteral("center"));
    option->setProperty("textpadding", QStringLiteral("25,0,0,0"));
    option->setProperty("textcolor", QStringLiteral("#FF000000"));
    ui::SetNormalImage(option, QStringLiteral("file='ViewPng/backday-n.png' "));
    ui::SetSelectedImage(option, QStringLiteral("file='ViewPng/backday-h.png' "));
    if (dayGroup_) dayGroup_->addButton(option);
    // The option is the connection's context, so the connection ends with the button; the day name
    // is captured by value.
    QObject::connect(option, &QAbstractButton::toggled, option, [this, name = day.day](bool on) {
      if (on) showDay(name);
    });
    // The container's layout is taken to be a horizontal box layout.
    static_cast<QHBoxLayout*>(days_->layout())->addWidget(option);
    dayButtons_.emplace_back(option);
  }
  if (dayButtons_.empty()) return;
  // The kept day returns only for the same camera; otherwise the first option is checked, and its
  // toggled signal shows that day on the bar.
  if (camera == shownBefore && !keptDay.empty() && selectDay(keptDay)) return;
  if (dayButtons_.front()) dayButtons_.front()->setChecked(true);
}

// Merges the segments of every entry with that day's name; a day with no entry leaves the bar
// empty.
void CPlaybackPage::showDay(const std::string& day) {
  if (!progress_) return;
  std::vector<CPlayProgressUI::Segment> segments;
  for (const RecordDay& recorded : records_)
    if (recorded.day == day) segments.insert(segments.end(), recorded.segments.begin(), recorded.segments.end());
  progress_->SetSegments(std::move(segments));
}

// Names of the options still alive, in their order on the page.
std::vector<std::string> CPlaybackPage::dayOptions() const {
  std::vector<std::string> names;
  for (const QPointer<QAbstractButton>& button : dayButtons_)
    if (button) names.push_back(button->objectName().toStdString());
  return names;
}

// Empty when no option is checked, for example before a search or after a rebuild with no records.
std::string CPlaybackPage::selectedDay() const {
  for (const QPointer<QAbstractButton>& button : dayButtons_)
    if (button && button->isChecked()) return button->objectName().toStdString();
  return {};
}

// click checks the option through the exclusive group and emits toggled, which shows the day;
// false when no option has that name.
bool CPlaybackPage::selectDay(const std::string& day) {
  for (const QPointer<QAbstractButton>& button : dayButtons_)
    if (button && button->objectName().toStdString() == day) {
      button->click();
      return true;
    }
  return false;
}

// ---- reports ----------------------------------------------------------------

void CPlaybackPage::OnPlayTime(const SxtParamPtr& camera, const std::string& text) {
  if (!camera || text.empty()) return;
  mc::post<mc::msg::MSG_PLAYBACK_TIME>(mainHwnd_, PlaybackTimeReport{camera->id, text});
}

void CPlaybackPage::OnPlayStateChanged() { mc::post<mc::msg::MSG_PLAYBACK_REFRESH>(mainHwnd_); }

// A report is applied only when it names the camera of the selected pane; the text is kept in
// lastTime_ for synchronize.
void CPlaybackPage::onPlayTime(const PlaybackTimeReport& report) {
  // The pane may have been given another camera since the report left.
  const SxtParamPtr camera = selectedCamera();
  if (report.text.empty() || !camera || camera->id != report.cameraId) return;
  lastTime_ = report.text;
  if (timeLabel_) timeLabel_->setText(QString::fromStdString(report.text));
  const auto position = mc::playback::parsePlayTime(report.text);
  if (!position || !progress_) return;
  if (selectedDay() == position->day) {
    showDay(position->day);
    // The minute must lie strictly between 0 and 1440: 750 (12:30) moves the bar, while 0 leaves
    // the position as it was.
    if (position->minuteOfDay > 0 && position->minuteOfDay < 1440) progress_->SetPosition(position->minuteOfDay);
  } else {
    progress_->SetPosition(-1);
  }
}

// The seek target is the selected day, a space, then the clicked time; nothing happens without a
// playback or a checked day.
void CPlaybackPage::onProgressClick(const QString& time) {
  const auto view = selectedPlayback();
  const std::string day = selectedDay();
  if (!view || day.empty()) return;
  view->Seek(day + " " + time.toStdString());
}

// from and to are seconds after midnight of the selected day: 3600 and 7200 export 01:00 to 02:00
// of that day. Every opened camera that still has a playback is offered, and the dialog opens its
// own playbacks through the factory callback, which reports an error when the coordinator is gone.
void CPlaybackPage::onRangeSelected(int from, int to) {
  const SxtParamPtr camera = selectedCamera();
  const std::string day = selectedDay();
  if (!camera || !selectedPlayback()) return showMessage(QStringLiteral("请先选择正在回放的窗口"));
  if (day.empty()) return showMessage(QStringLiteral("请先选择日期"));
  const auto dayStart = mc::playback::parseSearchTime(day + " 00:00:00");
  if (!dayStart) return;
  const std::int64_t midnight = mc::playback::linearSeconds(*dayStart);
  std::vector<SxtParamPtr> all;
  for (const SxtParamPtr& open : opened_)
    if (auto logic = coordinator(); logic && logic->getPlayback(open)) all.push_back(open);
  CExportDlg dialog(camera, all, mc::playback::fromLinearSeconds(midnight + from),
                    mc::playback::fromLinearSeconds(midnight + to), AppContext::instance().captureFolder(),
                    [](const SxtParamPtr& which, const PipelineFactory& factory, std::string& error) {
                      const auto logic = coordinator();
                      if (!logic) {
                        error = "与服务器连接断开！";
                        return std::shared_ptr<CCameraPlayBack>();
                      }
                      return logic->openDetachedPlayback(which, factory, error);
                    });
  dialog.Run(mainHwnd_);
}

// Zero, negative and NaN speeds give an empty label; 2 reads "2×", 0.25 reads "1/4×", with at most
// four significant digits.
QString CPlaybackPage::speedText(double speed) {
  if (!(speed > 0)) return {};
  if (speed >= 1) return QStringLiteral("%1×").arg(speed, 0, 'g', 4);
  return QStringLiteral("1/%1×").arg(1 / speed, 0, 'g', 4);
}

// ---- controls ---------------------------------------------------------------

void CPlaybackPage::togglePause() {
  const auto view = selectedPlayback();
  if (!view) return;
  const std::int32_t state = view->playState.load() == 0 ? 1 : 0;
  view->playState = state;
  view->SetPlayState(state);
  if (QWidget* play = window_.FindControl("play")) play->setVisible(state == 0);
  if (QWidget* pause = window_.FindControl("pause")) pause->setVisible(state != 0);
}

// Stops the playback, empties its pane and clears the time, so synchronize has no position left,
// then rebuilds the controls for the empty pane.
void CPlaybackPage::closeSelected() {
  const SxtParamPtr camera = selectedCamera();
  if (!camera) return;
  stopPlayback(camera);
  wall_->assignCamera(wall_->selectedIndex(), nullptr);
  if (timeLabel_) timeLabel_->clear();
  lastTime_.clear();
  rebuild();
}

// The coordinator switches sound for the playback view; the image follows the requested value.
void CPlaybackPage::switchSound() {
  const auto logic = coordinator();
  const auto view = selectedPlayback();
  if (!logic || !view) return;
  const bool on = !view->soundOn;
  logic->setSoundCamera(selectedCamera(), on, CMainLogic::kPlaybackView);
  if (on) setImages("BacksondBtn", kSoundOn, kSoundOnHot);
  else setImages("BacksondBtn", kSoundOff, kSoundOffHot);
}

// Returns true for every name the page handles, false for the rest. "bk_4" sets four panes; a
// suffix that is not a number is ignored yet counts as handled.
bool CPlaybackPage::onClick(const QString& name) {
  if (name.startsWith(QStringLiteral("bk_"))) {
    bool ok = false;
    const int count = name.mid(3).toInt(&ok);
    if (ok && wall_) wall_->setLayout(count, false);
    return true;
  }
  if (name == "PlaybackserachBtn") {
    searchTree();
    return true;
  }
  if (name == "searchrecording") {
    searchRecords();
    return true;
  }
  // Looked up once for all the buttons below; without a playback each of them does nothing.
  const auto view = selectedPlayback();
  if (name == "play" || name == "pause") {
    togglePause();
  } else if (name == "fastforward") {
    if (view) view->Faster();
  } else if (name == "rewind") {
    if (view) view->Slower();
  } else if (name == "synchronize") {
    // The report names minutes, a seek seconds.
    const std::string position = mc::playback::seekPositionOf(lastTime_);
    if (const auto logic = coordinator(); logic && view && !position.empty()) logic->playbackToAll(position);
  } else if (name == "closeplayback") {
    closeSelected();
  } else if (name == "BacksondBtn") {
    switchSound();
  } else if (name == "recodrBtn") {
    if (!view) return true;
    // The flip's result picks the image pair; when it comes back false, the picture dialog is
    // shown as well.
    if (IVideoState::flip(view->recording)) {
      setImages("recodrBtn", kRecordOn, kRecord);
    } else {
      setImages("recodrBtn", kRecord, kRecordOn);
      CPictrueDlg::Show(mainHwnd_);
    }
  } else if (name == "zoomBtn") {
    if (!view) return true;
    if (IVideoState::flip(view->zooming)) setImages("zoomBtn", kZoomOn, kZoom);
    else setImages("zoomBtn", kZoom, kZoomOn);
  } else if (name == "BackPicBtn") {
    if (view) window_.takeSnapshot(view);
  } else {
    return false;
  }
  return true;
}

// Space pauses or resumes, Plus or Equal (the unshifted plus key) plays faster, Minus slower; any
// other key returns false for the caller.
bool CPlaybackPage::onKey(int key) {
  const auto view = selectedPlayback();
  switch (key) {
    case Qt::Key_Space:
      togglePause();
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (view) view->Faster();
      return true;
    case Qt::Key_Minus:
      if (view) view->Slower();
      return true;
    default:
      return false;
  }
}
