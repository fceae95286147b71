#include "coordinator/StartupSequence.h"

#include <boost/thread/exceptions.hpp>
#include <chrono>
#include <exception>
#include <thread>

#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/OLog.h"

namespace {

class Steps {
 public:
  explicit Steps(const StartupReporter& reporter) : reporter_(reporter) {}

  void progress(const std::string& text, int percent, unsigned pauseMs) {
    say(text);
    mc::post<mc::msg::MSG_WELCOME_PROGRESS>(reporter_.window, static_cast<std::uintptr_t>(percent));
    if (pauseMs == 0) return;
    if (reporter_.pause) reporter_.pause(pauseMs);
    else std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }

  void fail(const std::string& text) {
    say(text);
    mc::post<mc::msg::MSG_WELCOME_FAILED>(reporter_.window);
  }

  void done() { mc::post<mc::msg::MSG_WELCOME_DONE>(reporter_.window); }

 private:
  void say(const std::string& text) {
    if (reporter_.setText) reporter_.setText(text);
  }
  const StartupReporter& reporter_;
};

}  // namespace

StartupResult runStartupSequence(CMainLogic& logic, const StartupReporter& reporter) {
  Steps steps(reporter);
  // The step under way, and how it fails: an exception inside it (from the
  // link, the store, the reporter) ends the sequence as that step's failure,
  // with its message, instead of ending the worker thread silently. The
  // interruption that a closed window sends is not a failure and goes on.
  StartupResult failure = StartupResult::ConnectFailed;
  std::string failureText = "连接服务器失败";
  try {
    steps.progress("启动服务！", 10, 100);

    std::string error;
    if (!logic.connectServer(error)) {
      steps.fail(error);
      return StartupResult::ConnectFailed;
    }
    steps.progress("连接服务器成功！", 30, 100);

    failure = StartupResult::LoginFailed;
    failureText = "账号密码错误！";
    if (!logic.accountLogin()) {
      steps.fail(failureText);
      return failure;
    }
    steps.progress("账号登录成功！", 70, 100);

    failure = StartupResult::CatalogueFailed;
    failureText = "获取节点信息错误！";
    if (!logic.loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion)) {
      steps.fail(failureText);
      return failure;
    }
    steps.progress("获取数据成功！", 80, 0);
  } catch (const boost::thread_interrupted&) {
    throw;
  } catch (const std::exception& error) {
    LOG_ERROR("start-up step failed: %s", error.what());
    steps.fail(failureText);
    return failure;
  } catch (...) {
    LOG_ERROR("start-up step failed");
    steps.fail(failureText);
    return failure;
  }
  steps.done();
  return StartupResult::Done;
}
