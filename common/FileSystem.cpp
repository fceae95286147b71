#include "common/FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace mc
