#include "common/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mc {
namespace {

bool ensureLevel(const std::string& prefix) {
  if (prefix.empty() || ::access(prefix.c_str(), F_OK) == 0) return true;
  return ::mkdir(prefix.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

bool pathExists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

bool createFolderTree(const std::string& path) {
  if (path.empty() || path.size() >= 1024) return false;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') {
      if (!ensureLevel(path.substr(0, i))) return false;
    }
  }
  return ensureLevel(path);
}

bool canCreateFilesIn(const std::string& folder, std::string& reason) {
  struct stat info {};
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0) {
    reason = folder.empty() ? "no folder given" : std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = "not a folder";
    return false;
  }
  std::string name = folder + "/.write-test-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

}  // namespace mc
