/*
 * Runs the bar at the bottom of the selected live pane. InitWindow fills the quality list with one
 * row per level 1 … 5. Refresh hides every button, then shows those the camera supports and sets
 * their faces from the live view's state. Notify sends quality choices and clicks with a camera
 * shown to OnButton, which posts pane commands, opens playback or sends the clock to the device.
 */
#include "ui/wall/CWinSub.h"

#include <QAbstractButton>
#include <ctime>

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "ui/controls/PictrueDlg.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ComboUI.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/SkinLoader.h"

namespace {

// Sent by the time button with the clock text as its Time field.
constexpr int kSetClockCommand = 18;

// The quality levels 1 … 5: image base name and text.
struct QualityLevel {
  const char* image;
  const char* text;
};
// Indexed by level − 1, so callers keep levels within 1 … 5.
constexpr QualityLevel kLevels[] = {
    {"jiqing", "极清"}, {"gaoqing", "高清"}, {"qingxi", "清晰"}, {"liuchang", "流畅"}, {"jisu", "极速"},
};

// Every button Refresh hides before showing the ones the camera offers; the names are those of the
// skin.
const char* const kButtons[] = {"picBtn",   "soundBtn",  "playbackBtn", "recodrBtn", "zoomBtn",
                                "yuntaiBtn", "videoQP",   "speakBtn",    "timeBtn"};
const char* const kContainers[] = {"soundBtnLayout", "yuntaiBtnLayout", "videoQPLayout", "timeBtnBtnLayout",
                                   "speakBtnLayout"};

// The face of "videoQP" for the current level.
QString currentLevelImage(int level) {
  // Level 1 gives "file='VideoQP\jiqing2.png' corner='18,4,4,4'"; the rows use the "1.png" images
  // instead.
  return QStringLiteral("file='VideoQP\\") + kLevels[level - 1].image + QStringLiteral("2.png' corner='18,4,4,4'");
}

// The picture of a level's row in the list.
QString levelRowImage(int level) {
  return QStringLiteral("file='VideoQP\\") + kLevels[level - 1].image + QStringLiteral("1.png'");
}

}  // namespace

std::string deviceClockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // "%Y-%m-%d %H:%M:%S" gives 19 characters, well within the 32-byte buffer; the time is local.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

CWinSub::CWinSub(std::shared_ptr<IPaneCameras> cameras) : PaneBar(std::move(cameras), QStringLiteral("WinSub")) {}

void CWinSub::InitWindow() {
  auto* quality = FindControl<CComboUI>("videoQP");
  if (!quality) return;
  CDialogBuilder builder;
  for (int level = 1; level <= 5; ++level) {
    QWidget* row = builder.Create(QStringLiteral("NodeItemQP.xml"), GetSkinPath());
    // A row that cannot be built ends the list, leaving fewer than five levels.
    if (!row) break;
    row->setFixedHeight(kQualityRowHeight);
    if (QWidget* label = FindSubControl(row, "LabelQP")) ui::SetBkImage(label, levelRowImage(level));
    if (QWidget* text = FindSubControl(row, "Text")) ui::SetText(text, QString::fromUtf8(kLevels[level - 1].text));
    // A row the list does not take is deleted here, since nothing else owns it.
    if (!quality->Add(row)) delete row;
  }
}

void CWinSub::showControl(const QString& name, bool shown) const {
  if (QWidget* control = FindControl(name)) control->setVisible(shown);
}

void CWinSub::setImages(const QString& button, const QString& normal, const QString& hot) const {
  auto* control = FindControl<QAbstractButton>(button);
  if (!control) return;
  ui::SetNormalImage(control, normal);
  ui::SetHotImage(control, hot);
}

void CWinSub::Refresh(int paneIndex, const SxtParamPtr& camera) {
  setPane(paneIndex, camera);
  // Everything starts hidden, so a pane without a camera shows a bare bar.
  for (const char* name : kButtons) showControl(name, false);
  for (const char* name : kContainers) showControl(name, false);
  if (!camera) return;

  // These four are shown for any camera.
  for (const char* name : {"picBtn", "playbackBtn", "recodrBtn", "zoomBtn"}) showControl(name, true);
  const std::shared_ptr<CCameraLogic> live = liveView(camera);
  if (!live) {
    setImages("zoomBtn", "panelZoom.png", "panelZoom1.png");
    setImages("recodrBtn", "panelRecodr.png", "panelRecodr1.png");
    // Without a live view the speak button stays hidden; only its faces are reset.
    if (camera->speakEnabled) setImages("speakBtn", "panelSpeak.png", "panelSpeak1.png");
  } else {
    // An active state swaps the normal and hot faces, so a zoomed, recording or talking camera
    // shows the highlighted face at rest.
    if (live->zooming) setImages("zoomBtn", "panelZoom1.png", "panelZoom.png");
    else setImages("zoomBtn", "panelZoom.png", "panelZoom1.png");
    if (live->recording) setImages("recodrBtn", "panelRecodr1.png", "panelRecodr.png");
    else setImages("recodrBtn", "panelRecodr.png", "panelRecodr1.png");
    if (camera->speakEnabled) {
      showControl("speakBtn", true);
      showControl("speakBtnLayout", true);
      if (live->talking) setImages("speakBtn", "panelSpeak1.png", "panelSpeak.png");
      else setImages("speakBtn", "panelSpeak.png", "panelSpeak1.png");
    }
  }
  if (camera->audioEnabled) {
    showControl("soundBtn", true);
    showControl("soundBtnLayout", true);
    if (live) {
      // Sound1/Sound2 mark sound on and Sound4/Sound5 sound off; without a live view the faces are
      // left as they are.
      if (live->soundOn) setImages("soundBtn", "Sound1.png", "Sound2.png");
      else setImages("soundBtn", "Sound4.png", "Sound5.png");
    }
  }
  if (camera->ptzEnabled) {
    showControl("yuntaiBtn", true);
    showControl("yuntaiBtnLayout", true);
  }
  if (camera->enableQp) {
    showControl("videoQP", true);
    showControl("videoQPLayout", true);
    // The current-level face is set only for levels 1 … 5, the range kLevels covers.
    if (QWidget* quality = FindControl("videoQP"); quality && camera->viedoQp >= 1 && camera->viedoQp <= 5)
      ui::SetBkImage(quality, currentLevelImage(camera->viedoQp));
  }
  if (camera->setTimeEnabled) {
    showControl("timeBtn", true);
    showControl("timeBtnBtnLayout", true);
  }
  // Last, so the names in unavailable_ and a failed playback check win over the camera's
  // abilities.
  for (const QString& name : unavailable_) showControl(name, false);
  if (playbackAllowed_ && !playbackAllowed_()) showControl("playbackBtn", false);
}

void CWinSub::Notify(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  if (msg.type == ui::kNotifyItemSelect && name == "videoQP") {
    // wParam is the 0-based row, so row 0 stands for level 1.
    const int row = static_cast<int>(msg.wParam);
    const SxtParamPtr shown = camera();
    if (row >= 0 && shown) {
      postCommand(shown, PaneCommand::kQuality, row);
      // Unselected again, so choosing the same level once more is a choice too.
      if (auto* quality = qobject_cast<CComboUI*>(msg.sender)) quality->SelectItem(-1);
    }
    return;
  }
  if (msg.type == ui::kNotifyClick) {
    // A click while no camera is shown is dropped and not passed on.
    if (const SxtParamPtr shown = camera()) OnButton(name, shown);
    return;
  }
  WindowImplBase::Notify(msg);
}

void CWinSub::OnButton(const QString& name, const SxtParamPtr& camera) {
  const std::shared_ptr<CCameraLogic> live = liveView(camera);
  if (name == "picBtn") {
    postCommand(camera, PaneCommand::kSnapshot);
  } else if (name == "soundBtn") {
    // The face is chosen from the state before the command: sound that was on now shows the off
    // faces.
    const bool wasOn = live && live->soundOn;
    postCommand(camera, PaneCommand::kSound);
    if (wasOn) setImages("soundBtn", "Sound4.png", "Sound5.png");
    else setImages("soundBtn", "Sound1.png", "Sound2.png");
  } else if (name == "yuntaiBtn") {
    postCommand(camera, PaneCommand::kPtz);
  } else if (name == "speakBtn") {
    postCommand(camera, PaneCommand::kTalk);
  } else if (name == "playbackBtn") {
    mc::post<mc::msg::MSG_OPEN_PLAYBACK>(mainWindow(), camera->id);
  } else if (name == "recodrBtn") {
    // Without a live view nothing is recorded; the button only gets its idle faces.
    if (!live) {
      setImages("recodrBtn", "panelRecodr.png", "panelRecodr1.png");
      return;
    }
    // flip's result picks the faces; when it yields false the picture dialog is shown over the
    // main window.
    if (IVideoState::flip(live->recording)) {
      setImages("recodrBtn", "panelRecodr1.png", "panelRecodr.png");
    } else {
      setImages("recodrBtn", "panelRecodr.png", "panelRecodr1.png");
      CPictrueDlg::Show(mainWindow());
    }
  } else if (name == "zoomBtn") {
    // Without a live view zoom stays off and shows the idle faces.
    const bool on = live && IVideoState::flip(live->zooming);
    if (on) setImages("zoomBtn", "panelZoom1.png", "panelZoom.png");
    else setImages("zoomBtn", "panelZoom.png", "panelZoom1.png");
  } else if (name == "timeBtn") {
    const std::string now = deviceClockText();
    const bool sent = live && live->SendCommand(kSetClockCommand, {{"Time", now}});
    // The relay does not answer this command: "sent" is all there is to know.
    CPopMessageBox::ShowMessage(mainWindow(), sent ? QStringLiteral("同步时间成功") : QStringLiteral("同步时间失败"),
                                QString::fromStdString(now));
  }
}
