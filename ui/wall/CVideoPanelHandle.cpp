/*
 * Lays out and runs the video wall. attach creates the panes, the frame and, on the live wall
 * only, the bars as children of the main window. Later changes of area, count, full screen,
 * maximising, dragging or touring go through setLayout, which places the panes from
 * mc::wall::layoutRects and then the frame. panes_ maps slots to panes: exchange and tourStep
 * reorder it, and a forced setLayout then moves each pane to its new slot's rectangle. The bars
 * take their place from the pane's geometry at the moment moveBars runs, so it is called again
 * after geometry or selection change.
 */
#include "ui/wall/CVideoPanelHandle.h"

#include <QDir>
#include <QScreen>
#include <QWidget>
#include <numeric>

#include "common/Messages.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/CWinSubUp.h"
#include "ui/wall/MyRectCon.h"
#include "ui/wall/MyVideoPanel.h"
#include "ui/wall/PaneCameras.h"

namespace {

constexpr int kBarHeight = 26;
const QRect kInitialPaneRect(10, 10, 320, 240);  // 10,10 to 330,250, before the first layout

// mc::Rect carries edges while QRect takes a size; the width and height come from mc::Rect itself.
QRect toQRect(const mc::Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

CVideoPanelHandle::CVideoPanelHandle(int kind, VideoHandleNotify* owner, std::shared_ptr<IPaneCameras> cameras)
    : kind_(kind), owner_(owner), cameras_(cameras ? std::move(cameras) : coordinatorPaneCameras()) {}

// QPointer turns null once Qt has destroyed the widget, so deleting through data() is a no-op for
// panes the main window already destroyed.
CVideoPanelHandle::~CVideoPanelHandle() {
  // The panes report to this wall: they go with it, unless the main window
  // took them down already.
  for (QPointer<MyVideoPanel>& pane : panes_) delete pane.data();
  delete frame_.data();
}

bool CVideoPanelHandle::attach(mc::WindowHandle window) {
  // A second attach is refused, so the panes, frame and bars are created only once per wall.
  if (window_ != mc::kNoWindow) return false;
  auto* main = qobject_cast<QWidget*>(ui::windowObject(window));
  if (!main) return false;
  window_ = window;
  mainWidget_ = main;
  // Probed once here; every pane is built with this same kind of surface.
  surfaceKind_ = probeVideoSurfaceKind();
  if (kind_ == kLive) {
    bottomBar_ = std::make_unique<CWinSub>(cameras_);
    topBar_ = std::make_unique<CWinSubUp>(cameras_);
    bottomBar_->CreateBar(window);
    topBar_->CreateBar(window);
  }
  const QString animation = QDir(QString::fromStdString(resourceFolder())).filePath("checking.gif");
  for (int i = 0; i < mc::wall::kPaneCount; ++i) {
    auto* pane = new MyVideoPanel(surfaceKind_, kind_, this, cameras_, animation, main);
    // Names run from VideoPane3000 for slot 0 to VideoPane3063 for slot 63.
    pane->setObjectName(QString("VideoPane%1").arg(3000 + i));
    pane->setIndex(i);
    pane->setGeometry(kInitialPaneRect);
    pane->show();
    panes_[static_cast<std::size_t>(i)] = pane;
  }
  frame_ = new MyRectCon(main);
  frame_->setObjectName("SelectionFrame3064");
  frame_->hide();
  // count_ is still 0 here, so layout 4 is really taken, not just the frame placed again.
  setLayout(4, false);
  return true;
}

MyVideoPanel* CVideoPanelHandle::pane(int index) const {
  return validIndex(index) ? panes_[static_cast<std::size_t>(index)].data() : nullptr;
}

MyRectCon* CVideoPanelHandle::frame() const { return frame_.data(); }

int CVideoPanelHandle::slotOfWindow(mc::WindowHandle window) const {
  // A linear search over all 64 slots, including panes hidden beyond the layout.
  for (int i = 0; i < mc::wall::kPaneCount; ++i)
    if (const MyVideoPanel* p = pane(i); p && p->handle() == window) return i;
  return -1;
}

void CVideoPanelHandle::setPosition(int x, int y) {
  if (x < 0 || y < 0 || fullScreen_) return;
  area_.left = x;
  area_.top = y;
  // Forced, because the count stays the same but the rectangles change.
  setLayout(count_, true);
}

void CVideoPanelHandle::setSize(int width, int height) {
  if (width <= 0 || height <= 0 || fullScreen_) return;
  area_.width = width;
  area_.height = height;
  setLayout(count_, true);
}

mc::wall::WallArea CVideoPanelHandle::layoutArea() const {
  if (!fullScreen_) return area_;
  const QScreen* screen = mainWidget_ ? mainWidget_->screen() : nullptr;
  const QSize size = screen ? screen->geometry().size() : QSize();
  // In full screen the wall covers the whole screen from 0,0 and keeps only the gap of the saved
  // area; area_ itself is left for when full screen ends.
  return mc::wall::WallArea{0, 0, static_cast<double>(size.width()), static_cast<double>(size.height()), area_.gap};
}

void CVideoPanelHandle::setLayout(int count, bool forced) {
  if (!mainWidget_ || !mc::wall::isLayout(count)) return;
  // Same count and not forced: the panes stay where they are; only the frame is placed again, over
  // selected_.
  if (count == count_ && !forced) {
    placeFrame(selected_);
    return;
  }
  // While one pane is maximised the others stay hidden; the layout is
  // taken again when it is restored.
  if (!maximised_) placePanes(count);
  // The count is taken even while a pane is maximised, so restoreMaximised lays out the new count.
  count_ = count;
  gridOrder_ = mc::wall::gridOrder(count);
  // A selection beyond the new count falls back to slot 0.
  if (selected_ >= count_) selected_ = 0;
  placeFrame(selected_);
}

void CVideoPanelHandle::placePanes(int count) {
  const std::vector<mc::Rect> rects = mc::wall::layoutRects(count, layoutArea());
  for (int i = 0; i < mc::wall::kPaneCount; ++i) {
    MyVideoPanel* p = pane(i);
    if (!p) continue;
    // Slots past the layout's rectangles are hidden, not freed: their cameras keep their panes.
    if (i < static_cast<int>(rects.size())) {
      p->setGeometry(toQRect(rects[static_cast<std::size_t>(i)]));
      p->show();
      p->update();
    } else {
      p->hide();
    }
  }
  // Stacking order: panes at the bottom, then the frame, then the bars on top.
  if (frame_) frame_->raise();
  if (bottomBar_ && bottomBar_->GetWidget()) bottomBar_->GetWidget()->raise();
  if (topBar_ && topBar_->GetWidget()) topBar_->GetWidget()->raise();
}

void CVideoPanelHandle::placeFrame(int index) {
  // Nothing is placed while a pane is maximised; restoreMaximised places the frame again.
  if (maximised_ || !validIndex(index) || !frame_) return;
  const MyVideoPanel* p = pane(index);
  if (!p) return;
  const QRect r = p->geometry();
  frame_->hide();
  // QRect::right() and bottom() are the last pixel inside, so one is added to pass the outer
  // edges: a pane at 10,10 sized 320×240 goes to frameAround as 10,10 to 330,250.
  frame_->setGeometry(toQRect(mc::wall::frameAround({r.left(), r.top(), r.right() + 1, r.bottom() + 1})));
  frame_->update();
  frame_->show();
  frame_->raise();
  // The bars are raised again so that the frame just raised does not cover them.
  if (bottomBar_ && bottomBar_->GetWidget()) bottomBar_->GetWidget()->raise();
  if (topBar_ && topBar_->GetWidget()) topBar_->GetWidget()->raise();
  selected_ = index;
}

void CVideoPanelHandle::select(int index) {
  if (!validIndex(index)) return;
  // In layout 1 only slot 0 is shown, so the selection stays there whatever was clicked.
  if (count_ == 1) {
    selected_ = 0;
  } else {
    placeFrame(index);
    // Set here as well because placeFrame leaves selected_ alone while maximised or when the frame
    // is missing.
    selected_ = index;
    // setLayout with another count lays out afresh and places the frame over the slot just
    // selected.
    if (index >= count_) setLayout(mc::wall::layoutForSelecting(index), false);
  }
  if (selectionCallback_) selectionCallback_(0, selected_);
  moveBars(selected_);
}

bool CVideoPanelHandle::findFreePane(int& index, mc::WindowHandle& window) {
  // A live pane is free when it holds no camera or its camera is not playing.
  auto freeForLive = [this](int i) {
    const SxtParamPtr camera = pane(i) ? pane(i)->camera() : nullptr;
    return pane(i) && (!camera || !cameras_->playing(camera));
  };
  auto freeForPlayback = [this](int i) { return pane(i) && pane(i)->isFree(); };
  const bool live = kind_ == kLive;
  int taken = -1;
  bool scanned = false;
  // The caller's slot is tried first only when it lies in 1 … 63 and, on the live wall, is free;
  // on the playback wall that slot is taken without asking isFree. An index of 0 or out of range
  // goes to the scan.
  if (index >= 1 && index < mc::wall::kPaneCount && pane(index) && (!live || freeForLive(index))) {
    taken = index;
  } else {
    // The scan takes the lowest free slot.
    for (int i = 0; i < mc::wall::kPaneCount && taken < 0; ++i)
      if (live ? freeForLive(i) : freeForPlayback(i)) taken = i;
    scanned = true;
  }
  if (taken < 0) return false;
  index = taken;
  window = pane(taken)->handle();
  // Only a slot found by scanning grows the layout; a slot given by the caller is returned as it
  // is even when hidden.
  if (scanned && taken >= count_) growForScan(taken);
  // The bars go back over the pane they were last moved to, now that the layout may have changed.
  moveBars(kLastBarsPane);
  return true;
}

void CVideoPanelHandle::growForScan(int index) {
  // A square layout grows by one row and column; beyond that (panes past the
  // count still playing, hidden) and in layouts 6 and 8 the wall takes the
  // smallest square layout that shows the pane, so a camera never opens into
  // a hidden pane.
  int target = mc::wall::layoutForSelecting(index);
  if (mc::wall::isSquareLayout(count_)) target = std::max(target, mc::wall::layoutAfterScan(count_));
  setLayout(target, false);
}

int CVideoPanelHandle::findPaneOfCamera(const SxtParamPtr& camera) const {
  if (!camera) return -1;
  for (int i = 0; i < mc::wall::kPaneCount; ++i) {
    const SxtParamPtr held = pane(i) ? pane(i)->camera() : nullptr;
    // Compared by id, so another object for the same camera counts as a match.
    if (held && held->id == camera->id) return i;
  }
  return -1;
}

void CVideoPanelHandle::assignCamera(int index, const SxtParamPtr& camera) {
  // Other panes are cleared by pointer identity, not by id; the target itself may be cleared here
  // and set again below.
  if (camera)
    for (const QPointer<MyVideoPanel>& p : panes_)
      if (p && p->camera() == camera) p->setCamera(nullptr);
  MyVideoPanel* target = pane(index);
  if (!target) return;
  target->setCamera(camera);
  moveBars(index);
  // Only an emptied pane is told MSG_PANE_LOADED, to its own window.
  if (!camera) mc::post<mc::msg::MSG_PANE_LOADED>(target->handle());
}

SxtParamPtr CVideoPanelHandle::cameraOfPane(int index) const {
  const MyVideoPanel* p = pane(index);
  return p ? p->camera() : nullptr;
}

void CVideoPanelHandle::postStatistics(bool start) const {
  const mc::WindowHandle main = AppContext::instance().mainHwnd;
  if (start) mc::post<mc::msg::MSG_STATS_START>(main);
  else mc::post<mc::msg::MSG_STATS_STOP>(main);
}

void CVideoPanelHandle::fullScreen(bool on) {
  if (!mainWidget_) return;
  if (on) {
    // The statistics message is posted on every call, even when the wall is already in the asked
    // state.
    postStatistics(false);
    if (!fullScreen_) {
      fullScreen_ = true;
      savedMainGeometry_ = mainWidget_->geometry();
      savedMainStates_ = mainWidget_->windowState();
      mainWidget_->showFullScreen();
      if (frame_) frame_->hide();
    }
  } else {
    postStatistics(true);
    if (fullScreen_) {
      fullScreen_ = false;
      restoreMainWindow(savedMainGeometry_, savedMainStates_);
      if (frame_ && validIndex(selected_)) frame_->show();
    }
  }
  // Re-laid out either way, so the panes follow the screen's size or the saved area.
  setLayout(count_, true);
  moveBars(selected_);
}

void CVideoPanelHandle::restoreMainWindow(const QRect& geometry, Qt::WindowStates states) {
  // A window that was maximised is maximised again and the saved geometry is not used; otherwise
  // it returns to normal and then to the saved geometry.
  if (states & Qt::WindowMaximized) {
    mainWidget_->showMaximized();
  } else {
    mainWidget_->showNormal();
    mainWidget_->setGeometry(geometry);
  }
}

void CVideoPanelHandle::toggleMaximise(int index) {
  if (!validIndex(index) || !mainWidget_) return;
  if (fullScreen_) {
    fullScreen(false);
    return;
  }
  // index only matters for maximising; restoring uses the pane in slot index, which callers pass
  // as the maximised one.
  if (maximised_) restoreMaximised(index);
  else maximise(index);
}

void CVideoPanelHandle::maximise(int index) {
  MyVideoPanel* target = pane(index);
  if (!target) return;
  postStatistics(false);
  // Saved apart from the full-screen geometry and states, so the two modes restore separately.
  savedPaneGeometry_ = target->geometry();
  savedMaximiseGeometry_ = mainWidget_->geometry();
  savedMaximiseStates_ = mainWidget_->windowState();
  mainWidget_->showFullScreen();
  const QScreen* screen = mainWidget_->screen();
  // The pane covers the screen from 0,0; without a screen it takes the main window's size.
  target->setGeometry(QRect(QPoint(0, 0), screen ? screen->geometry().size() : mainWidget_->size()));
  target->raise();
  maximised_ = true;
  moveBars(selected_);
  // Only panes inside the layout are hidden; those beyond it are hidden already.
  for (int i = 0; i < std::min(count_, mc::wall::kPaneCount); ++i)
    if (i != index && pane(i)) pane(i)->hide();
  if (frame_) frame_->hide();
}

void CVideoPanelHandle::restoreMaximised(int index) {
  MyVideoPanel* target = pane(index);
  if (!target) return;
  postStatistics(true);
  restoreMainWindow(savedMaximiseGeometry_, savedMaximiseStates_);
  target->setGeometry(savedPaneGeometry_);
  // Cleared before setLayout below, so placePanes and placeFrame run again.
  maximised_ = false;
  for (int i = 0; i < std::min(count_, mc::wall::kPaneCount); ++i)
    if (pane(i)) pane(i)->show();
  mainWidget_->update();
  // The layout again, in case the wall's area changed meanwhile.
  setLayout(count_, true);
  placeFrame(selected_);
  moveBars(selected_);
  if (frame_ && validIndex(selected_)) frame_->show();
}

void CVideoPanelHandle::exchange(int a, int b) {
  // No range check: callers pass valid slots. The panes keep their geometry until the next layout.
  std::swap(panes_[static_cast<std::size_t>(a)], panes_[static_cast<std::size_t>(b)]);
  if (MyVideoPanel* p = pane(a)) p->setIndex(a);
  if (MyVideoPanel* p = pane(b)) p->setIndex(b);
}

void CVideoPanelHandle::tourStep() {
  if (kind_ != kLive) return;
  std::array<int, mc::wall::kPaneCount> order{};  // the slot each pane comes from
  std::iota(order.begin(), order.end(), 0);
  std::array<bool, mc::wall::kPaneCount> playing{};
  for (int s = 0; s < mc::wall::kPaneCount; ++s) {
    const SxtParamPtr camera = cameraOfPane(s);
    playing[static_cast<std::size_t>(s)] = camera && cameras_->playing(camera);
  }
  mc::wall::tourStep(order, playing);
  // A copy of the old arrangement, since the loop overwrites panes_ while it reads from it.
  const auto before = panes_;
  for (int s = 0; s < mc::wall::kPaneCount; ++s) {
    // order[s] names the old slot whose pane now moves into slot s.
    panes_[static_cast<std::size_t>(s)] = before[static_cast<std::size_t>(order[static_cast<std::size_t>(s)])];
    if (MyVideoPanel* p = pane(s)) p->setIndex(s);
  }
  setLayout(count_, true);
  // The bars belong to a slot: they show the camera that came into it.
  moveBars(kLastBarsPane);
}

void CVideoPanelHandle::moveBars(int index) {
  // kLastBarsPane stands for barsIndex_; barsIndex_ is stored even on the playback wall or without
  // bars.
  if (index == kLastBarsPane) index = barsIndex_;
  if (!validIndex(index)) return;
  barsIndex_ = index;
  if (kind_ != kLive || !bottomBar_ || !topBar_) return;
  QWidget* bottom = bottomBar_->GetWidget();
  QWidget* top = topBar_->GetWidget();
  if (!bottom || !top) return;
  const MyVideoPanel* p = pane(index);
  if (index >= count_ || !p) {
    bottom->hide();
    top->hide();
    return;
  }
  const QRect r = p->geometry();
  // Each bar is kBarHeight high and as wide as the pane: for a pane at 10,10 sized 320×240 the top
  // bar spans y 10 to 36 and the bottom bar starts at y 224.
  bottom->setGeometry(r.left(), r.top() + r.height() - kBarHeight, r.width(), kBarHeight);
  top->setGeometry(r.left(), r.top(), r.width(), kBarHeight);
  // The bars share the pane's visibility, so they stay hidden while another pane is maximised.
  const bool shown = !p->isHidden();
  bottom->setVisible(shown);
  top->setVisible(shown);
  bottom->raise();
  top->raise();
  const SxtParamPtr camera = p->camera();
  bottomBar_->Refresh(index, camera);
  topBar_->Refresh(index, camera);
}

void CVideoPanelHandle::hideAll() {
  for (const QPointer<MyVideoPanel>& p : panes_)
    if (p) p->hide();
  if (frame_) frame_->hide();
  if (bottomBar_ && bottomBar_->GetWidget()) bottomBar_->GetWidget()->hide();
  if (topBar_ && topBar_->GetWidget()) topBar_->GetWidget()->hide();
}

void CVideoPanelHandle::OnLButtonDown(int index) {
  if (!validIndex(index)) return;
  // No drag is started in full screen or while maximised, so OnLButtonUp cannot exchange panes
  // then.
  dragSource_ = fullScreen_ || maximised_ ? -1 : index;
  select(index);
}

void CVideoPanelHandle::OnLButtonUp(int index) {
  if (!fullScreen_ && !maximised_ && validIndex(dragSource_) && validIndex(index) && dragSource_ != index) {
    // After the exchange a forced layout moves both panes to their new slots' rectangles, and the
    // drop slot becomes the selection.
    exchange(dragSource_, index);
    setLayout(count_, true);
    select(index);
  }
  dragSource_ = -1;
  // The owner is told the selection after every release, dragged or not.
  if (owner_) owner_->OnPaneSelected(selected_);
}

void CVideoPanelHandle::OnSelect(int index) { select(index); }

void CVideoPanelHandle::OnDoubleClick(int index) {
  if (!validIndex(index)) return;
  // The slot goes as the message's parameter to the wall's own window.
  mc::post<mc::msg::MSG_PLAYBACK_REFRESH>(window_, static_cast<std::uintptr_t>(index));
  toggleMaximise(index);
}

// Hovering changes nothing on the wall.
void CVideoPanelHandle::OnHover(int) {}
