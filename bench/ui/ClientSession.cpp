/*
 * Sets up and tears down the whole client for one benchmark process. startSim checks the private
 * Xvfb server, exports its display and starts the simulator with a world. openClient must come
 * after startSim: it writes Config.ini with the simulator's dispatcher port into a new home
 * folder, creates the QApplication, loads the configuration, logs in through the start-up sequence
 * and shows the main window. close undoes this in reverse order (window, logic, application), and
 * each step is skipped once its object is gone, so the destructor may call it again after an
 * explicit close.
 */
#include "bench/ui/ClientSession.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>

#include "bench/camera/BenchSupport.h"
#include "coordinator/CMainLogic.h"
#include "coordinator/StartupSequence.h"
#include "core/AppContext.h"
#include "ui/lib/Notify.h"
#include "ui/lib/Theme.h"
#include "ui/lib/WindowRegistry.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/video/PaneRenderTarget.h"

namespace mc::bench {

// A nested event loop, ended by a single-shot timer, keeps timers and posted events running while
// the caller waits.
void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window's Notify handler runs at once, inside this call, with a click message whose sender is
// the named control; an unknown name only prints to standard error and returns false.
bool click(CMainWnd& window, const char* control) {
  QWidget* sender = window.FindControl(QString::fromUtf8(control));
  if (!sender) {
    std::fprintf(stderr, "bench: no control \"%s\"\n", control);
    return false;
  }
  TNotifyUI msg;
  msg.type = ui::kNotifyClick;
  msg.sender = sender;
  window.Notify(msg);
  return true;
}

ClientSession::ClientSession(int screenWidth, int screenHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight), xvfb_(screenWidth, screenHeight) {}

ClientSession::~ClientSession() { close(); }

bool ClientSession::startSim(const std::string& world) {
  if (!xvfb_.ready()) {
    std::fprintf(stderr, "bench: %s\n", xvfb_.error().c_str());
    return false;
  }
  xvfb_.exportDisplay();
  sim_ = std::make_unique<mc::test::SimProcess>(world);
  return true;
}

bool ClientSession::openClient(int argc, char** argv) {
  const std::string home = makeHomeFolder();
  // Reads sim_ without a check, so startSim must have succeeded first.
  std::ofstream(home + "/Config.ini") << "[Server]\nIP=127.0.0.1\nPORT=" << sim_->dispatcher().port << "\n";
  std::ofstream(home + "/LockSetConfig.ini") << "[Client]\nVersion=1.0.0\n";
  AppContext& context = AppContext::instance();
  context.setAppFolder(home);

  app_ = std::make_unique<QApplication>(argc, argv);
  ui::installPostMessageHook();
  ui::applySkinTheme();
  if (!context.loadConfiguration(home)) {
    std::fprintf(stderr, "bench: configuration not loaded from %s\n", home.c_str());
    return false;
  }
  context.setAccount({"bench", "bench"});
  logic_ = context.getMainLogic();
  logic_->setRenderTargets(paneRenderTargetFactory());
  StartupReporter reporter;
  // Both callbacks do nothing, so the start-up sequence shows no text and does not pause.
  reporter.setText = [](const std::string&) {};
  reporter.pause = [](unsigned) {};
  if (runStartupSequence(*logic_, reporter) != StartupResult::Done) {
    std::fprintf(stderr, "bench: the login into platform-sim failed\n");
    return false;
  }

  window_ = std::make_unique<CMainWnd>();
  if (window_->Create(mc::kNoWindow, QStringLiteral("监控浏览端"), ui::UI_WNDSTYLE_FRAME, 0, 0, 0, screenWidth_,
                      screenHeight_ - 40) == mc::kNoWindow) {
    std::fprintf(stderr, "bench: no main window\n");
    return false;
  }
  // Messages posted to the context's mainHwnd, such as the camera abilities from
  // CCameraLogic::PostAbility, go to this window.
  context.mainHwnd = window_->GetHWND();
  window_->ShowWindow();
  // Half a second of event loop lets the newly shown window handle its pending events before the
  // benchmark goes on.
  runFor(500);
  return true;
}

void ClientSession::close() {
  if (window_) {
    // The closeallBtn click, followed by 300 ms of event loop, lets the window's own close-all
    // handling run before the window is closed.
    click(*window_, "closeallBtn");
    runFor(300);
    window_->Close();
    window_.reset();
    // Cleared once the window is gone, so the context no longer names it as the main window.
    AppContext::instance().mainHwnd = mc::kNoWindow;
  }
  if (logic_) {
    logic_->closeServer();
    logic_->shutdown();
    logic_.reset();
  }
  if (app_) {
    // The post-message hook is cleared before the QApplication is destroyed.
    mc::setPostMessageHook({});
    app_.reset();
  }
}

}  // namespace mc::bench
