#pragma once
#include <memory>
#include <string>

#include "tests/support/SimProcess.h"
#include "tests/support/XvfbServer.h"

class CMainLogic;
class CMainWnd;
class QApplication;

namespace mc::bench {

// Runs the event loop for `ms` milliseconds.
void runFor(int ms);

// A click on the main window's control `control`, as the skin's buttons send it.
bool click(CMainWnd& window, const char* control);

// The whole client for a benchmark: a private Xvfb, platform-sim with a world,
// the coordinator logged in through the start-up sequence and the main window
// (screen size less 40 rows) shown. Each step reports its failure on standard
// error and returns false. One per process (the application context is
// process-wide).
class ClientSession {
 public:
  ClientSession(int screenWidth, int screenHeight);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  bool startSim(const std::string& world);
  // After startSim: the application, the login and the main window.
  bool openClient(int argc, char** argv);
  // Closes the window, the links and the views.
  void close();

  mc::test::SimProcess& sim() { return *sim_; }
  CMainLogic& logic() { return *logic_; }
  CMainWnd& window() { return *window_; }
  pid_t xServerPid() const { return xvfb_.pid(); }

 private:
  const int screenWidth_, screenHeight_;
  mc::test::XvfbServer xvfb_;
  std::unique_ptr<mc::test::SimProcess> sim_;
  std::unique_ptr<QApplication> app_;
  std::shared_ptr<CMainLogic> logic_;
  std::unique_ptr<CMainWnd> window_;
};

}  // namespace mc::bench
