#pragma once
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "camera/IPlayBackNotify.h"
#include "camera/RecordSearch.h"
#include "catalogue/CatalogueParam.h"
#include "common/Messages.h"
#include "common/WindowMessage.h"

class CCameraPlayBack;
class CMainWnd;
class CPlayBackRealyTree;
class CPlayProgressUI;
class CVideoPanelHandle;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QWidget;
struct CTreeNode;

// A play time reported by a playback, carried to the UI thread.
struct PlaybackTimeReport {
  std::string cameraId;
  std::string text;  // "YYYY-MM-DD hh:mm"
};

namespace mc::msg {
// The page's own message: a playback's position report (lParam the report).
inline constexpr std::uint32_t MSG_PLAYBACK_TIME = kUser + 240;
}  // namespace mc::msg
template <> struct mc::MessagePayload<mc::msg::MSG_PLAYBACK_TIME> : mc::Carries<PlaybackTimeReport> {};

// Page 1 of the main window: the playback tree, the playback wall (kind 1)
// at 250,86 taking the client area less 255 × 228, the record search over at
// most seven days, one option per recorded day, the 24-hour time bar whose
// click seeks, and the controls of the selected pane's playback (pause and
// resume, slower and faster with the speed shown, synchronise, close, sound,
// record, zoom, snapshot). Space pauses or resumes, "+" and "-" play faster
// and slower. A range dragged with Shift on the bar opens the export window.
//
// UI thread, except the IPlayBackNotify calls, which come on a playback's
// link strand and only post to the main window: the position as
// MSG_PLAYBACK_TIME (dropped on arrival when the selected pane shows another
// camera), the state as MSG_PLAYBACK_REFRESH. Opening a playback and the
// search run on the main window's pool behind the waiting window; the
// messages they lead to are shown once it closed.
class CPlaybackPage : public IPlayBackNotify {
 public:
  static constexpr int kLeft = 250;
  static constexpr int kTop = 86;
  static constexpr int kInitialWidth = 770;
  static constexpr int kInitialHeight = 600;
  static constexpr int kWidthMargin = 255;   // client width − wall width
  static constexpr int kHeightMargin = 228;  // client height − wall height

  explicit CPlaybackPage(CMainWnd& window);
  // Stops reports to this page and closes the playbacks it opened.
  ~CPlaybackPage() override;
  CPlaybackPage(const CPlaybackPage&) = delete;
  CPlaybackPage& operator=(const CPlaybackPage&) = delete;

  // The main window's initialisation: the wall, the controls, "play" hidden,
  // the page rebuilt.
  void init();
  void onSize(int width, int height);
  // The page is shown (the wall takes its layout again) or left.
  void show();
  void hide();

  // The page's buttons; false for a control that is not the page's.
  bool onClick(const QString& name);
  // Return in the page's search edit or on the page.
  void searchTree();
  // A double click on a playback tree row.
  void onItemActivate(CTreeNode* node);
  // Space, "+", "-"; false for other keys.
  bool onKey(int key);
  // A time ("HH:MM:SS") clicked on the time bar.
  void onProgressClick(const QString& time);
  // A range (seconds of the picked day) dragged with Shift on the time bar:
  // the export window for the selected pane's camera (or every open one).
  void onRangeSelected(int from, int to);

  // Opens the camera in a playback pane behind the waiting window (a camera
  // already shown gets its pane selected first). False when the camera was
  // refused (expired, the coordinator's error); true also when no pane was
  // free.
  bool openForPlayback(const SxtParamPtr& camera);
  // "searchrecording": the selected pane's recordings between the picked days.
  void searchRecords();
  // Controls, day options and labels from the selected pane's playback.
  void rebuild();
  // A position report, on the UI thread.
  void onPlayTime(const PlaybackTimeReport& report);

  CVideoPanelHandle* wall() const { return wall_.get(); }
  CPlayBackRealyTree* tree() const { return tree_; }
  // The last reported play time ("" before any).
  const std::string& lastTime() const { return lastTime_; }
  // The day options shown now, in order, and the selected one ("" none).
  std::vector<std::string> dayOptions() const;
  std::string selectedDay() const;
  // Selects the day option `day` as a click would; false when there is none.
  bool selectDay(const std::string& day);

  // IPlayBackNotify, on a playback's link strand.
  void OnPlayTime(const SxtParamPtr& camera, const std::string& text) override;
  void OnPlayStateChanged() override;

  // The speed as shown beside the time: "1×", "2×", "1/2×".
  static QString speedText(double speed);

 private:
  SxtParamPtr selectedCamera() const;
  std::shared_ptr<CCameraPlayBack> selectedPlayback() const;
  void onSelection(int index);
  void showDay(const std::string& day);
  // Ends the camera's playback (its reports to this page first).
  void stopPlayback(const SxtParamPtr& camera);
  // Makes this page the playback's notify and remembers it, so the page can
  // stop its reports when it goes even if the coordinator no longer lists it.
  void listenTo(const std::shared_ptr<CCameraPlayBack>& view);
  void togglePause();
  void closeSelected();
  void switchSound();
  void setImages(const char* button, const QString& normal, const QString& hot) const;
  void clearDays();
  void showMessage(const QString& text) const;

  CMainWnd& window_;
  const mc::WindowHandle mainHwnd_;
  std::unique_ptr<CVideoPanelHandle> wall_;
  CPlayBackRealyTree* tree_ = nullptr;
  CPlayProgressUI* progress_ = nullptr;
  QWidget* days_ = nullptr;
  QButtonGroup* dayGroup_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* speedLabel_ = nullptr;
  std::vector<QPointer<QAbstractButton>> dayButtons_;
  std::vector<RecordDay> records_;  // the selected playback's, as last shown
  std::vector<SxtParamPtr> opened_;  // the playbacks this page started and still runs
  std::vector<std::weak_ptr<CCameraPlayBack>> reporters_;  // the playbacks told to report here
  std::weak_ptr<SxtParam> shownCamera_;  // whose days the page shows
  std::string lastTime_;
  bool openResult_ = false;
};
