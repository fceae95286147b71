/*
 * Decides from the login results whether a newer client is offered, asks the user through the
 * given actions, remembers a declined optional version in LockSetConfig.ini, and starts
 * UpdateManage from the executable's folder.
 */
#include "core/VersionCheck.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/Split.h"
#include "core/AppContext.h"
#include "core/AppFolder.h"

extern char** environ;

UpdateOffer decideUpdate(const std::string& clientVersion, const std::string& newVersion,
                         const std::string& ignoreVersion) {
  if (newVersion.empty() || newVersion == ignoreVersion) return UpdateOffer::None;
  const auto current = mc::splitText(clientVersion, '.', true);
  const auto offered = mc::splitText(newVersion, '.', true);
  if (current.size() != offered.size()) return UpdateOffer::None;
  const std::size_t pieces = std::min<std::size_t>(3, offered.size());
  // The first piece that differs decides: an older version is never offered
  // (2.0.0 does not offer 1.5.0 because 5 > 0).
  for (std::size_t i = 0; i < pieces; ++i) {
    // E.g. 1.2.3 to 2.0.0 is Mandatory because the first piece differs, while 1.2.3 to 1.3.0 is
    // Optional.
    if (offered[i] > current[i]) return i == 0 ? UpdateOffer::Mandatory : UpdateOffer::Optional;
    if (offered[i] < current[i]) return UpdateOffer::None;
  }
  return UpdateOffer::None;
}

std::string updaterParameters(const std::string& viewUpdateUrl, const std::string& newVersion) {
  // E.g. url U and version 2.1.0 give U%2.1.0%LockSetConfig.ini, passed to the updater as one
  // argument.
  return viewUpdateUrl + "%" + newVersion + "%LockSetConfig.ini";
}

int launchProgram(const std::string& program, const std::string& parameters) {
  // Returns 2 when the file is missing, 5 when it is not executable, 0 on another spawn failure
  // and 42 once started; the child is not waited for.
  if (::access(program.c_str(), F_OK) != 0) return 2;
  if (::access(program.c_str(), X_OK) != 0) return 5;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(parameters.c_str()),
                          nullptr};
  pid_t child = 0;
  const int error = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error == ENOENT) return 2;
  if (error == EACCES) return 5;
  if (error != 0) return 0;
  return 42;
}

bool runVersionCheck(const VersionCheckActions& actions) {
  AppContext& context = AppContext::instance();
  const LoginResults login = context.loginResults();
  const UpdateOffer offer = decideUpdate(context.clientVersion, login.newVersion, context.ignoreVersion);
  if (offer == UpdateOffer::None) return false;

  if (offer == UpdateOffer::Mandatory) {
    // The answer to the mandatory prompt is not checked: the updater runs either way.
    actions.ask("发现新版本，系统升级", false);
  } else if (actions.ask("发现新版本，是否升级", true) != 1) {
    // Storing the declined version makes decideUpdate return None for it until a different version
    // is offered.
    context.lockSetIni.set("Client", "IgnoreVersion", login.newVersion);
    context.ignoreVersion = login.newVersion;
    return false;
  }

  const std::string updater = executableFolder() + "/UpdateManage";
  const std::string parameters = updaterParameters(login.viewUpdateUrl, login.newVersion);
  // A test can inject launch; any result above 32 counts as started.
  const int result = actions.launch ? actions.launch(updater, parameters) : launchProgram(updater, parameters);
  if (result > 32) return true;
  std::printf("return value:%d\n", result);
  return false;
}
