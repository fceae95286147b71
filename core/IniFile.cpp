#include "core/IniFile.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

#include "core/OLog.h"

namespace pt = boost::property_tree;

namespace {

std::atomic<unsigned> temporaryCount{0};

// The user's default locale for the file streams while a file is read or
// written; the classic "C" locale otherwise. An unknown locale name in the
// environment falls back to "C".
class UserLocaleScope {
 public:
  UserLocaleScope() {
    try {
      std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
      std::locale::global(std::locale::classic());
    }
  }
  ~UserLocaleScope() { std::locale::global(std::locale::classic()); }
  UserLocaleScope(const UserLocaleScope&) = delete;
  UserLocaleScope& operator=(const UserLocaleScope&) = delete;
};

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

}  // namespace

bool IniFile::load(const std::string& path) {
  UserLocaleScope locale;
  try {
    std::lock_guard guard(lock_);
    path_ = path;
    pt::ptree tree;
    pt::read_ini(path, tree, std::locale());
    for (const auto& [sectionName, section] : tree) {
      auto& keys = sections_[sectionName];
      for (const auto& [key, value] : section) keys[key] = value.data();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string IniFile::get(const std::string& section, const std::string& key) {
  std::lock_guard guard(lock_);
  const Section keys = sections_[section];
  const auto found = keys.find(key);
  return found == keys.end() ? std::string() : found->second;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  UserLocaleScope locale;
  try {
    std::lock_guard guard(lock_);
    sections_[section][key] = value;
    pt::ptree tree;
    for (const auto& [sectionName, keys] : sections_) {
      if (sectionName.empty()) continue;
      for (const auto& [keyName, keyValue] : keys) {
        if (keyName.empty()) continue;
        tree.put(sectionName + "." + keyName, keyValue);
      }
    }
    // Serialise first: a tree the ini writer rejects (a key name holding "."
    // nests too deep) must leave the file untouched.
    std::ostringstream text;
    text.imbue(std::locale());
    pt::write_ini(text, tree);
    // A new file beside the old one, flushed, then renamed over it.
    std::string error;
    if (!replaceFile(path_, text.str(), error)) LOG_WARNING("%s not written: %s", path_.c_str(), error.c_str());
  } catch (const std::exception& error) {
    LOG_WARNING("%s not written: %s", path_.c_str(), error.what());
  }
  // On failure the in-memory value stays set for this run.
}

void IniFile::clear() {
  std::lock_guard guard(lock_);
  sections_.clear();
}
