/*
 * A pan-tilt control dialog for one camera id. The live view is looked up again at each use, so
 * once it is gone nothing is sent. InitWindow wires press and release on the ten console buttons,
 * then loads the preset and cruise lists on a one-thread pool behind a loading window. It fills
 * the lists, or closes with kLoadFailed. Holding a button sends its command at once and repeats it
 * on the hold timer until release. The cruise buttons send the selected cruise row's id.
 */
#include "ui/cameractl/CYunTaiDlg.h"

#include <QAbstractButton>

#include "camera/CCameraLogic.h"
#include "camera/CameraReplies.h"
#include "common/Split.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/ThreadPool.h"
#include "ui/controls/LoadingDlg.h"
#include "ui/controls/PopMessageBox.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/Notify.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/lib/WindowRegistry.h"

namespace {

struct PtzButton {
  const char* name;
  const char* command;
};
// Maps each console button's object name to the PTZCommand value sent for it.
constexpr PtzButton kButtons[] = {{"yt_up", "1"},   {"yt_down", "2"},  {"yt_left", "3"},  {"yt_right", "4"},
                                  {"yt_big", "5"},  {"yt_small", "6"}, {"yt_far", "7"},   {"yt_near", "8"},
                                  {"yt_long", "9"}, {"yt_short", "10"}};

std::vector<std::string> pieces(const std::string& text) { return mc::splitText(text, ';', true); }

}  // namespace

// An empty result means the name is no console button; Notify and pressed both rely on that.
QString CYunTaiDlg::commandOf(const QString& buttonName) {
  for (const PtzButton& b : kButtons)
    if (buttonName == QLatin1String(b.name)) return QString::fromLatin1(b.command);
  return {};
}

CYunTaiDlg::CYunTaiDlg(std::string cameraId, mc::WindowHandle owner)
    : cameraId_(std::move(cameraId)), owner_(owner), pool_(ThreadPool::create(1)) {}

CYunTaiDlg::~CYunTaiDlg() { pool_->stop(); }

int CYunTaiDlg::Run() {
  if (!ui::isWindow(owner_)) owner_ = mc::kNoWindow;
  if (Create(owner_, QStringLiteral("CYunTaiDlg"), ui::UI_WNDSTYLE_POPUP_CAPTION, 0, 0, 0, 500, 400) ==
      mc::kNoWindow)
    return ui::kIdCancel;
  CenterWindow();
  return ShowModal();
}

// Gives null when there is no main logic, or when the id is unknown or its record is not an
// SxtParam.
std::shared_ptr<CCameraLogic> CYunTaiDlg::camera() const {
  const auto logic = AppContext::instance().getMainLogic();
  if (!logic) return nullptr;
  const auto record = std::dynamic_pointer_cast<SxtParam>(logic->findParam(cameraId_));
  return record ? logic->getLive(record) : nullptr;
}

void CYunTaiDlg::InitWindow() {
  // The console's buttons act on press and release, not on click.
  for (const PtzButton& b : kButtons) {
    auto* button = FindControl<QAbstractButton>(QString::fromLatin1(b.name));
    if (!button) continue;
    QObject::connect(button, &QAbstractButton::pressed, button, [this, button] { pressed(button); });
    QObject::connect(button, &QAbstractButton::released, button, [this, button] { released(button); });
  }
  // The shared Lists and the copied view keep the data alive for the pool task.
  auto lists = std::make_shared<Lists>();
  const auto view = camera();
  // The loading window sits over the owner, or over this dialog when there is none.
  const int shown = CLoadingDlg::RunWhile(owner_ != mc::kNoWindow ? owner_ : GetHWND(), *pool_,
                                          [view, lists] { load(view, *lists); });
  // A negative result or a failed load shows an error and closes with kLoadFailed, leaving loaded_
  // false.
  if (shown < 0 || !lists->ok) {
    CPopMessageBox::ShowMessage(owner_, QStringLiteral("获取云台信息失败！"));
    Close(kLoadFailed);
    return;
  }
  fill(*lists);
  loaded_ = true;
}

// Stops at the first failed query; ok is set only after both the preset and the cruise lists
// succeed.
void CYunTaiDlg::load(const std::shared_ptr<CCameraLogic>& camera, Lists& out) {
  if (!camera) return;
  if (!camera->GetPresetList(out.presetIds, out.presetNames)) return;
  if (!camera->GetCruiseList(out.cruiseIds, out.cruiseNames, out.cruisePresetIds, out.cruisePresetNames)) return;
  out.ok = true;
}

// The ids decide the row count; a shorter name list leaves the missing cells empty. Example: three
// ids and two names give a third row with no name.
void CYunTaiDlg::fill(const Lists& lists) {
  auto* presets = FindControl<CListUI>("presetlist");
  auto* cruises = FindControl<CListUI>("cruiselist");
  auto text = [](const std::vector<std::string>& list, std::size_t k) {
    return k < list.size() ? QString::fromStdString(list[k]) : QString();
  };
  if (presets) {
    presets->RemoveAll();
    const auto ids = pieces(lists.presetIds), names = pieces(lists.presetNames);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      auto* row = new CListTextElementUI;
      row->setFixedHeight(kRowHeight);
      row->SetText(0, text(ids, k));
      row->SetText(1, text(names, k));
      presets->Add(row);
    }
  }
  if (cruises) {
    cruises->RemoveAll();
    const auto ids = pieces(lists.cruiseIds), names = pieces(lists.cruiseNames);
    const auto presetIds = pieces(lists.cruisePresetIds), presetNames = pieces(lists.cruisePresetNames);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      auto* row = new CListTextElementUI;
      row->setObjectName(text(ids, k));  // the cruise id
      row->setFixedHeight(kRowHeight);
      // Column 0 shows a 1-based position, while the cruise id itself is kept in the row's object
      // name for cruise().
      row->SetText(0, QString::asprintf("%d", static_cast<int>(k + 1)));
      row->SetText(1, text(names, k));
      row->SetText(2, text(presetIds, k));
      row->SetText(3, text(presetNames, k));
      cruises->Add(row);
    }
  }
}

void CYunTaiDlg::Notify(TNotifyUI& msg) {
  const QString name = msg.sender ? msg.sender->objectName() : QString();
  // The three options of the "ptzcontrol" group switch the tab pages 0, 1 and 2, and the message
  // is not passed on.
  if (msg.type == ui::kNotifySelectChanged && ui::optionGroup(qobject_cast<QAbstractButton*>(msg.sender)) == "ptzcontrol") {
    if (auto* pages = FindControl<CTabLayoutUI>("ptzcontrol")) {
      if (name == "console") pages->SelectItem(0);
      else if (name == "preset") pages->SelectItem(1);
      else if (name == "cruise") pages->SelectItem(2);
    }
    return;
  }
  if (msg.type == ui::kNotifyClick) {
    if (name == "setcruise") return cruise(mc::relay::kCruiseStart);
    if (name == "stopcruise") return cruise(mc::relay::kCruiseStop);
    // A click on a console button is swallowed because pressed already sent the command.
    if (!commandOf(name).isEmpty()) return;  // sent on press
  }
  WindowImplBase::Notify(msg);
}

// The first command goes out at once; later ones repeat every kHoldRepeatMs while heldCommand_ is
// set.
void CYunTaiDlg::pressed(QAbstractButton* button) {
  const QString code = commandOf(button->objectName());
  if (code.isEmpty()) return;
  sendPtz(code);
  heldCommand_ = code;
  SetTimer(kHoldTimer, kHoldRepeatMs);
}

void CYunTaiDlg::released(QAbstractButton*) {
  heldCommand_.clear();
  KillTimer(kHoldTimer);
}

bool CYunTaiDlg::HandleMessage(const mc::WindowMessage& message) {
  if (message.id == ui::kMsgTimer && message.wParam == kHoldTimer) {
    // A tick that arrives after release finds no held command and stops the timer.
    if (heldCommand_.isEmpty()) KillTimer(kHoldTimer);
    else sendPtz(heldCommand_);
    return true;
  }
  return WindowImplBase::HandleMessage(message);
}

void CYunTaiDlg::sendPtz(const QString& code) {
  if (const auto view = camera()) view->SendCommand(mc::relay::kPtz, {{"PTZCommand", code.toStdString()}});
}

// With no live view the call returns silently; with no selected cruise row the user is told to
// choose one.
void CYunTaiDlg::cruise(int command) {
  const auto view = camera();
  if (!view) return;
  auto* cruises = FindControl<CListUI>("cruiselist");
  CListElementUI* row = cruises ? cruises->GetItemAt(cruises->GetCurSel()) : nullptr;
  if (!row) {
    CPopMessageBox::ShowMessage(GetHWND(), QStringLiteral("请选择目标节点"));
    return;
  }
  view->SendCommand(command, {{"cruiseId", row->objectName().toStdString()}});
}
