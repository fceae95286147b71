/*
 * Hosts each CWindowWnd in a frameless Qt widget, the WindowHost, and turns Qt events into window
 * messages for it. The host passes posted messages, moves, resizes and keys to the window through
 * deliver, and timer ticks take the same path; deliver drops everything once the window is closed.
 * The host's event filter on the content root handles caption dragging, edge resizing and caption
 * double clicks. CWindowWnd owns the host and its timers: Create must run before ShowModal,
 * ShowWindow or SetTimer do anything, and Close hides the host, unregisters the handle and ends
 * any modal loop with the close code. Either object may go first: the window's destructor detaches
 * and deletes the host, and a host destroyed on its own calls hostDestroyed.
 */
#include "ui/lib/WindowWnd.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/lib/SkinPaths.h"
#include "ui/lib/WindowHost.h"
#include "ui/lib/WindowRegistry.h"

// ---- WindowHost ----

WindowHost::WindowHost(CWindowWnd* window, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), window_(window) {
  // Zero margins and spacing let the content root fill the whole host, so edgesAt and the caption
  // band measure from the host's own borders.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

WindowHost::~WindowHost() {
  // A host that goes away while still attached tells the window, which then stops its timers,
  // unregisters its handle and drops its host pointer.
  if (window_) window_->hostDestroyed();
}

// Notifications are routed only while a window is attached and still open; a closed window gets
// null.
INotifyUI* WindowHost::notifyTarget() { return window_ && !window_->IsClosed() ? target_ : nullptr; }

// Negative caption or size box values are clamped to zero, and zero turns off caption dragging or
// edge resizing. Mouse tracking is turned on only with a size box, so that moves with no button
// held reach the filter and it can set the resize cursors.
void WindowHost::setContent(QWidget* root, int caption, int sizeBox) {
  content_ = root;
  caption_ = std::max(0, caption);
  sizeBox_ = std::max(0, sizeBox);
  layout()->addWidget(root);
  root->installEventFilter(this);
  if (sizeBox_ > 0) root->setMouseTracking(true);
}

bool WindowHost::event(QEvent* event) {
  // When dispatchPostedMessage reports a posted message, the host returns true; with no window
  // attached the lambda has nothing to pass the message to.
  if (ui::dispatchPostedMessage(event, [this](const mc::WindowMessage& message) {
        if (window_) window_->deliver(message);
      }))
    return true;
  return QWidget::event(event);
}

void WindowHost::closeEvent(QCloseEvent* event) {
  // While the window is open, a close request from Qt is refused and turned into OnSysClose, which
  // by default closes with kIdCancel and hides the host. Qt's own close runs only once the window
  // is closed or detached.
  if (window_ && !window_->IsClosed()) {
    event->ignore();
    window_->OnSysClose();
    return;
  }
  QWidget::closeEvent(event);
}

void WindowHost::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The first message parameter carries x or the width, the second y or the height, read after Qt
  // has applied the change.
  if (window_) window_->deliver({ui::kMsgMove, static_cast<std::uintptr_t>(pos().x()), pos().y()});
}

void WindowHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (window_) window_->deliver({ui::kMsgSize, static_cast<std::uintptr_t>(width()), height()});
}

void WindowHost::keyPressEvent(QKeyEvent* event) {
  if (!window_) return QWidget::keyPressEvent(event);
  const int key = event->key();
  // Return, Enter and Escape are first offered to ResponseDefaultKeyEvent. Return and Enter are
  // not offered while an edit has focus, so the edit keeps them; Escape is offered even then. A
  // key the window declines is delivered as kMsgKeyDown like any other key.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    // Return in an edit is that edit's "return" notification.
    QWidget* focus = focusWidget();
    const bool inEdit = qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
                        qobject_cast<QPlainTextEdit*>(focus);
    if (!(inEdit && key != Qt::Key_Escape) && window_->ResponseDefaultKeyEvent(key)) {
      event->accept();
      return;
    }
  }
  window_->deliver({ui::kMsgKeyDown, static_cast<std::uintptr_t>(key), 0});
}

void WindowHost::keyReleaseEvent(QKeyEvent* event) {
  if (!window_) return QWidget::keyReleaseEvent(event);
  // Auto-repeated releases are dropped, so each physical release gives one kMsgKeyUp, while
  // auto-repeated presses each still give a kMsgKeyDown.
  if (!event->isAutoRepeat())
    window_->deliver({ui::kMsgKeyUp, static_cast<std::uintptr_t>(event->key()), 0});
}

// Returns the borders lying within sizeBox_ pixels of pos, in host coordinates; none when resizing
// is off or the host is maximized. Example: width 500, sizeBox_ 4, pos (498, 2) gives RightEdge
// and TopEdge.
Qt::Edges WindowHost::edgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  if (sizeBox_ <= 0 || isMaximized()) return edges;
  if (pos.x() < sizeBox_) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - sizeBox_) edges |= Qt::RightEdge;
  if (pos.y() < sizeBox_) edges |= Qt::TopEdge;
  if (pos.y() >= height() - sizeBox_) edges |= Qt::BottomEdge;
  return edges;
}

bool WindowHost::eventFilter(QObject* watched, QEvent* event) {
  // Only events on the content root are handled, and only while a window is attached.
  if (watched != content_ || !window_) return QWidget::eventFilter(watched, event);
  // Presses reach the root only when no control under the pointer took them.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Only left presses on a top-level host count, so a host embedded as a child is never moved
      // or resized here.
      if (mouse->button() != Qt::LeftButton || !isWindow()) break;
      // The press is in content coordinates; mapping it to the host makes it comparable with
      // edgesAt and caption_.
      const QPoint pos = content_->mapTo(this, mouse->position().toPoint());
      if (const Qt::Edges edges = edgesAt(pos)) {
        // A press on an edge asks for a system resize; if the platform refuses, the press falls
        // through to default handling and never starts a move.
        if (windowHandle() && windowHandle()->startSystemResize(edges)) return true;
        break;
      }
      // Presses below the caption band are left to the content.
      if (pos.y() >= caption_) break;
      if (windowHandle() && windowHandle()->startSystemMove()) return true;
      dragging_ = true;  // platforms without system moves
      // The offset keeps the grabbed point under the pointer. Example: a press at global (300,
      // 200) with the frame at (250, 180) gives (50, 20), and a move to (400, 260) puts the frame
      // at (350, 240).
      dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (dragging_ && (mouse->buttons() & Qt::LeftButton)) {
        move(mouse->globalPosition().toPoint() - dragOffset_);
        return true;
      }
      // With no button held, the cursor shows what a press would resize: diagonal corners first,
      // then left or right, then top or bottom, and it is reset away from the borders.
      if (sizeBox_ > 0 && mouse->buttons() == Qt::NoButton) {
        const Qt::Edges edges = edgesAt(content_->mapTo(this, mouse->position().toPoint()));
        const bool diagonalA = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        const bool diagonalB = edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge);
        if (diagonalA) content_->setCursor(Qt::SizeFDiagCursor);
        else if (diagonalB) content_->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge)) content_->setCursor(Qt::SizeHorCursor);
        else if (edges) content_->setCursor(Qt::SizeVerCursor);
        else content_->unsetCursor();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      // The release that ends a manual drag is consumed so the content never sees it.
      if (dragging_) {
        dragging_ = false;
        return true;
      }
      break;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // By default OnCaptionDoubleClick toggles maximize, and only for windows created with
      // kWsMaximizeBox.
      if (mouse->button() == Qt::LeftButton && content_->mapTo(this, mouse->position().toPoint()).y() < caption_) {
        window_->OnCaptionDoubleClick();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- CWindowWnd ----

CWindowWnd::CWindowWnd() = default;

// Timers are deleted at once here, unlike the deleteLater in Close. The window is then marked
// closed so late deliveries are dropped, and a running modal loop is ended with the current code.
// detach comes before the deletion because the host's destructor calls hostDestroyed only while it
// still has a window.
CWindowWnd::~CWindowWnd() {
  for (QTimer* timer : timers_) delete timer;
  timers_.clear();
  ui::unregisterWindow(handle_);
  closed_ = true;
  if (modalLoop_) modalLoop_->exit(closeCode_);
  if (host_) {
    host_->detach();
    delete host_.data();
  }
}

mc::WindowHandle CWindowWnd::Create(mc::WindowHandle owner, const QString& title, std::uint32_t style,
                                    std::uint32_t exStyle, int x, int y, int cx, int cy) {
  // A window is created at most once; a second Create returns kNoWindow even when the first one
  // failed.
  if (created_) return mc::kNoWindow;
  created_ = true;
  style_ = style;
  QWidget* ownerWidget = owner != mc::kNoWindow ? qobject_cast<QWidget*>(ui::windowObject(owner)) : nullptr;
  Qt::WindowFlags flags;
  // A child style with no owner widget still becomes a top-level window. Popup style maps to
  // Qt::Dialog, anything else to Qt::Window, always frameless; the tool and topmost extended
  // styles add Tool and WindowStaysOnTopHint.
  if (!(style & ui::kWsChild) || !ownerWidget) {
    flags = (style & ui::kWsPopup) ? Qt::Dialog : Qt::Window;
    flags |= Qt::FramelessWindowHint;
    if (exStyle & ui::kWsExToolWindow) flags |= Qt::Tool;
    if (exStyle & ui::kWsExTopmost) flags |= Qt::WindowStaysOnTopHint;
  }
  host_ = new WindowHost(this, ownerWidget, flags);
  host_->setObjectName(GetWindowClassName());
  host_->setWindowTitle(title);
  host_->setAttribute(Qt::WA_StyledBackground);
  host_->setProperty("mcWindow", true);  // the skin styles every window's own widget
  // The size is applied only when both values are given and positive, the position only when both
  // are given; kUseDefault in either keeps Qt's default.
  if (cx != ui::kUseDefault && cy != ui::kUseDefault && cx > 0 && cy > 0) host_->resize(cx, cy);
  if (x != ui::kUseDefault && y != ui::kUseDefault) host_->move(x, y);
  // The handle is registered before OnCreate so creation code can use it; on failure Close(-1)
  // unregisters it again.
  handle_ = ui::registerWindow(host_);
  if (!OnCreate()) {
    Close(-1);
    return mc::kNoWindow;
  }
  if (style & ui::kWsVisible) host_->show();
  return handle_;
}

int CWindowWnd::ShowModal() {
  // Returns -1 before Create, after the host is gone, or while a modal loop already runs; a window
  // already closed returns its code without showing.
  if (!created_ || !host_ || modalLoop_) return -1;
  if (closed_) return closeCode_;
  // With a parent widget only that parent's window is blocked; otherwise the whole application is.
  const Qt::WindowModality modality = host_->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal;
  if (host_->isWindow() && host_->windowModality() != modality) {
    if (host_->isVisible()) host_->hide();  // modality applies from the next show
    host_->setWindowModality(modality);
  }
  host_->show();
  host_->raise();
  host_->activateWindow();
  // The loop runs until Close, hostDestroyed or the destructor exits it, each passing the close
  // code.
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec(QEventLoop::DialogExec);
  modalLoop_ = nullptr;
  return closeCode_;
}

void CWindowWnd::Close(int code) {
  // Only the first Close counts; later calls keep the first code.
  if (closed_) return;
  closed_ = true;
  closeCode_ = code;
  for (QTimer* timer : timers_) {
    timer->stop();
    timer->deleteLater();  // Close may run inside that timer's tick
  }
  timers_.clear();
  ui::unregisterWindow(handle_);
  // The host is hidden, not destroyed. OnFinalMessage runs last, after any modal loop has been
  // asked to end.
  if (host_) host_->hide();
  if (modalLoop_) modalLoop_->exit(code);
  OnFinalMessage();
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  // Does nothing once closed; takeFocus also raises and activates the host.
  if (!host_ || closed_) return;
  if (!show) {
    host_->hide();
    return;
  }
  host_->show();
  if (takeFocus) {
    host_->raise();
    host_->activateWindow();
  }
}

// Centres over the owner's window frame when it is visible, otherwise on the available area of the
// host's screen, then clamps into that screen's available area. Example: desk 0–1919 wide and
// frame 500 wide gives a left edge of at most 1420. The std::max keeps the bounds ordered when the
// frame is wider than the desk, pinning it to the left.
void CWindowWnd::CenterWindow() {
  if (!host_ || !host_->isWindow()) return;
  QRect area;
  if (QWidget* owner = host_->parentWidget(); owner && owner->window()->isVisible()) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = host_->screen()) {
    area = screen->availableGeometry();
  }
  if (area.isEmpty()) return;
  QRect frame = host_->frameGeometry();
  frame.moveCenter(area.center());
  if (QScreen* screen = host_->screen()) {
    const QRect desk = screen->availableGeometry();
    frame.moveLeft(std::clamp(frame.left(), desk.left(), std::max(desk.left(), desk.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), desk.top(), std::max(desk.top(), desk.bottom() - frame.height() + 1)));
  }
  host_->move(frame.topLeft());
}

void CWindowWnd::SetIcon(int resourceId) {
  if (!host_) return;
  // The icon file is <skin root>/Icon/<id>.png; if that file is missing, the icon is left as it
  // was.
  const QString file = QString("%1/Icon/%2.png").arg(ui::skinRoot()).arg(resourceId);
  if (QFileInfo::exists(file)) host_->setWindowIcon(QIcon(file));
}

bool CWindowWnd::SetTimer(unsigned id, unsigned milliseconds) {
  if (!host_ || closed_) return false;
  // There is one QTimer per id, so calling again for an id restarts it with the new interval
  // instead of adding a timer. Intervals are capped at the largest int, and ticks go through
  // deliver, so they stop reaching the window once it is closed.
  QTimer* timer = timers_.value(id);
  if (!timer) {
    timer = new QTimer(host_);
    QObject::connect(timer, &QTimer::timeout, host_, [this, id] { deliver({ui::kMsgTimer, id, 0}); });
    timers_.insert(id, timer);
  }
  timer->start(static_cast<int>(std::min<unsigned>(milliseconds, 0x7FFFFFFF)));
  return true;
}

bool CWindowWnd::KillTimer(unsigned id) {
  // Unknown ids give false; a killed id can be set again at once.
  QTimer* timer = timers_.take(id);
  if (!timer) return false;
  timer->stop();
  timer->deleteLater();  // a timer may be killed from its own tick
  return true;
}

QWidget* CWindowWnd::GetWidget() const { return host_; }

WindowHost* CWindowWnd::host() const { return host_; }

CWindowWnd* CWindowWnd::FromHandle(mc::WindowHandle handle) {
  // Only handles registered for a WindowHost lead to a window; any other object or handle gives
  // null.
  auto* host = dynamic_cast<WindowHost*>(ui::windowObject(handle));
  return host ? host->window() : nullptr;
}

CWindowWnd* CWindowWnd::FromWidget(const QWidget* widget) {
  // Walks up the parent chain to the nearest host, so any control inside a window finds that
  // window.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* host = dynamic_cast<const WindowHost*>(w)) return host->window();
  return nullptr;
}

bool CWindowWnd::HandleMessage(const mc::WindowMessage&) { return false; }

bool CWindowWnd::ResponseDefaultKeyEvent(int) { return false; }

// The close button and other system close requests end the window with kIdCancel.
void CWindowWnd::OnSysClose() { Close(ui::kIdCancel); }

void CWindowWnd::OnCaptionDoubleClick() {
  if (!host_ || !(style_ & ui::kWsMaximizeBox)) return;
  if (host_->isMaximized()) host_->showNormal();
  else host_->showMaximized();
}

void CWindowWnd::deliver(const mc::WindowMessage& message) {
  // Messages that arrive after Close are dropped.
  if (closed_) return;
  HandleMessage(message);
}

void CWindowWnd::hostDestroyed() {
  for (QTimer* timer : timers_) timer->stop();  // children of the host, going with it
  timers_.clear();
  ui::unregisterWindow(handle_);
  // A host destroyed while the window is still open closes the window with the code held so far,
  // without calling OnFinalMessage.
  if (!closed_) {
    closed_ = true;
    if (modalLoop_) modalLoop_->exit(closeCode_);
  }
  host_ = nullptr;
}
