#include "common/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mc {
namespace {

// Makes the temporary names of concurrent replaceFile calls distinct.
std::atomic<unsigned> temporaryCount{0};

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

bool createPrivateFolder(const std::string& path) {
  if (!createFolderTree(path)) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string safePathPiece(const std::string& text) {
  std::string piece;
  piece.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool separator = byte == '/' || byte == '\\';
    const bool control = byte < 0x20 || byte == 0x7f;
    const bool dotPair = byte == '.' && ((i + 1 < text.size() && text[i + 1] == '.') || (i > 0 && text[i - 1] == '.'));
    piece += separator || control || dotPair ? '_' : static_cast<char>(byte);
  }
  if (piece.size() > kMaxPathPieceBytes) {
    std::size_t cut = kMaxPathPieceBytes;
    // Back to the first byte of a UTF-8 character (continuation bytes are 10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
    piece.resize(cut);
  }
  if (piece.empty()) piece = "_";
  return piece;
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

// Writes `text` to a new file beside `path` (same permissions as the old
// file), flushes it to the disk and renames it over `path`: a crash or a full
// disk at any moment leaves either the old file or the new one, never a
// truncated one. False, with the reason, when any step fails; `path` is then
// untouched and the new file removed.
bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
  auto fail = [&error](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
  };
  const std::string temporary =
      path + ".new" + std::to_string(::getpid()) + "." + std::to_string(temporaryCount.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail("cannot create " + temporary);
  bool written = true;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
    written = fail("cannot set the mode of " + temporary);
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = fail("cannot write " + temporary);
    else done += static_cast<std::size_t>(n);
  }
  if (written && ::fsync(fd) != 0) written = fail("cannot flush " + temporary);
  if (::close(fd) != 0 && written) written = fail("cannot close " + temporary);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail("cannot rename " + temporary);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace mc
