/*
 * A command-line session stands in for the main window. The constructor keeps a duplicate of the
 * real standard output for JSON, points standard output at standard error, and installs a hook
 * that queues messages posted to the main window. waitForMessage takes matching messages from that
 * queue. Either logIn, which runs the start-up sequence on a worker, or startOffline must run
 * before logic() is used. The destructor closes the coordinator and removes the hook.
 */
#include "app/cli/CliSession.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"
#include "core/OThread.h"

namespace {

// The option wins over the environment variable; the result is empty when neither is set.
std::string fromOptionOrEnvironment(const CliOptions& options, const char* option, const char* variable) {
  if (auto value = options.value(option)) return *value;
  const char* text = std::getenv(variable);
  return text ? text : "";
}

// Any value outside the listed results maps to a usage error.
int exitCodeOf(StartupResult result) {
  switch (result) {
    case StartupResult::Done: return kExitOk;
    case StartupResult::ConnectFailed: return kExitConnect;
    case StartupResult::LoginFailed: return kExitLogin;
    case StartupResult::CatalogueFailed: return kExitCatalogue;
  }
  return kExitUsage;
}

}  // namespace

// The duplicate is made before dup2, so jsonFd_ still refers to the original standard output.
CliSession::CliSession(const CliOptions& options) : options_(options), jsonFd_(::dup(STDOUT_FILENO)) {
  // Flushing first sends any buffered text to the real standard output before the redirection.
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  mc::setPostMessageHook(
      [this](mc::WindowHandle window, mc::WindowMessage message) { return deliver(window, std::move(message)); });
}

CliSession::~CliSession() {
  // logic_ is null when neither logIn nor startOffline ran.
  if (logic_) {
    logic_->closeServer();
    logic_->shutdown();
  }
  AppContext::instance().mainHwnd = mc::kNoWindow;
  // The hook captures `this`, so it is removed before the session goes away.
  mc::setPostMessageHook({});
  // Standard output stays on standard error up to the process's end: threads
  // that end after this (the speakers' play thread, at exit) may still log.
  std::fflush(stdout);
  if (jsonFd_ >= 0) ::close(jsonFd_);
}

bool CliSession::deliver(mc::WindowHandle window, mc::WindowMessage message) {
  // Messages to the pane are accepted and dropped; messages to any other window are refused.
  if (window != kMainWindow) return window == kPaneWindow;
  {
    std::lock_guard lock(messagesLock_);
    messages_.push_back(std::move(message));
  }
  messageArrived_.notify_all();
  return true;
}

std::optional<mc::WindowMessage> CliSession::waitForMessage(std::uint32_t id, std::uint32_t milliseconds) {
  std::unique_lock lock(messagesLock_);
  std::optional<mc::WindowMessage> found;
  // The predicate scans the whole queue and takes the first match in arrival order, leaving other
  // messages for later waits. On timeout, `found` stays empty.
  messageArrived_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
      if (it->id == id) {
        found = std::move(*it);
        messages_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

void CliSession::fail(const std::string& text) { std::cerr << text << std::endl; }

void CliSession::printJson(const std::string& json) const {
  const std::string line = json + "\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(jsonFd_, line.data() + written, line.size() - written);
    // Writing stops silently on an error or a zero write; partial writes are continued.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// No configuration is loaded and no connection is made.
void CliSession::startOffline() {
  AppContext::instance().setAppFolder(resolveApplicationFolder());
  logic_ = CMainLogic::create();
  AppContext& context = AppContext::instance();
  context.mainHwnd = kMainWindow;
}

int CliSession::logIn(const char* userOption, const char* passwordOption) {
  AppContext& context = AppContext::instance();
  const std::string folder = resolveApplicationFolder();
  AppContext::instance().setAppFolder(folder);
  if (!context.loadConfiguration(folder)) {
    fail("配置文件异常，请检查配置");
    return kExitUsage;
  }
  logic_ = context.getMainLogic();
  LoginAccount account;
  account.userName = fromOptionOrEnvironment(options_, userOption, "MONITOR_USER");
  account.password = fromOptionOrEnvironment(options_, passwordOption, "MONITOR_PASSWORD");
  // What the login window's two check boxes would say: the account is kept
  // in paramInfo.db with these marks (automatic login needs the password).
  account.autoLogin = options_.has("auto-login");
  account.rememberPassword = account.autoLogin || options_.has("remember");
  // The account is stored before this check, so it is recorded even when incomplete.
  const bool complete = !account.userName.empty() && !account.password.empty();
  context.setAccount(std::move(account));
  if (!complete) {
    fail("账号或密码不能为空");
    return kExitUsage;
  }

  // The start-up sequence runs on a worker of its own, as the start-up window's does.
  std::string stepText;
  StartupResult result = StartupResult::ConnectFailed;
  auto worker = OThread::create();
  worker->start("DoLogic", [&] {
    StartupReporter reporter;
    reporter.setText = [&](const std::string& text) { stepText = text; };
    result = runStartupSequence(*logic_, reporter);
  });
  worker->stop();
  if (result != StartupResult::Done) {
    fail(stepText);
    return exitCodeOf(result);
  }
  // Stand in for the main window, so camera settings and notices reach this run.
  context.mainHwnd = kMainWindow;
  return kExitOk;
}
