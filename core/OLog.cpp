/*
 * Per-thread logger. install puts an OLog into a thread-specific slot that deletes it when the
 * thread ends, and current returns the calling thread's logger. Each write formats into a
 * preallocated buffer and echoes it to stdout. It then re-resolves the folder, appends one line to
 * the file, closes it and rotates the file when it is too large.
 */
#include "core/OLog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <boost/thread/tss.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/FileSystem.h"
#include "core/AppContext.h"

namespace {

boost::thread_specific_ptr<OLog>& threadLogger() {
  static boost::thread_specific_ptr<OLog> slot;
  return slot;
}

const char* levelText(int level) {
  switch (level) {
    case OLog::Error: return "Error:";
    case OLog::Warning: return "Warning:";
    case OLog::Prompt: return "Prompt:";
    default: return "";
  }
}

// Keeps one older file: the ".bak" of the previous rotation is replaced, so a
// log never grows much beyond twice the limit.
void rotateIfLarge(const std::string& path) {
  struct stat info {};
  // A file above kRotateAbove, e.g. 10,000,000 bytes, is renamed to .bak, so the next write starts
  // a fresh file.
  if (::stat(path.c_str(), &info) != 0 || info.st_size <= OLog::kRotateAbove) return;
  const std::string backup = path + ".bak";
  ::rename(path.c_str(), backup.c_str());
}

}  // namespace

OLog::OLog(const std::string& fileName, const std::string& folder)
    : message_(new char[kBufferSize]()), sourceFile_(new char[kBufferSize]()), fileName_(fileName), folder_(folder) {
  followFolder();
}

void OLog::followFolder() {
  std::string base = folder_.empty() ? AppContext::instance().appFolder() : folder_;
  // With a known path and an unchanged base the folder is not created again, so a fixed folder_ is
  // set up once.
  if (!path_.empty() && base == base_) return;
  base_ = std::move(base);
  const std::string logFolder = base_ + "/Log";
  mc::createFolderTree(logFolder);
  path_ = logFolder + "/" + fileName_;
}

OLog* OLog::current() { return threadLogger().get(); }

void OLog::install(std::unique_ptr<OLog> log) { threadLogger().reset(log.release()); }

void OLog::setSource(const char* file, unsigned line) {
  // The buffer was zero-filled at construction and strncpy writes at most kBufferSize - 1 bytes,
  // so the last byte stays a terminator.
  std::strncpy(sourceFile_.get(), file ? file : "", kBufferSize - 1);
  sourceLine_ = line;
}

void OLog::write(int level, const char* format, ...) {
  std::memset(message_.get(), 0, kBufferSize);
  va_list args;
  va_start(args, format);
  std::vsnprintf(message_.get(), kBufferSize, format, args);
  va_end(args);

  std::fprintf(stdout, "%s\n", message_.get());

  followFolder();
  std::FILE* file = std::fopen(path_.c_str(), "a");
  if (!file) {
    std::fputs("Error : fopen false./n\n", stderr);
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // lastDay_ starts at 0 while tm_mday runs from 1 to 31, so a logger's first write always gets
  // the day header.
  if (local.tm_mday != lastDay_) {
    std::fprintf(file, "\n####################[%d-%02d-%02d]######################\n",
                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    lastDay_ = local.tm_mday;
  }
  std::fprintf(file, "[%02d:%02d:%02d][%s] %s \"%s:%u\" \n", local.tm_hour, local.tm_min,
               local.tm_sec, levelText(level), message_.get(), sourceFile_.get(), sourceLine_);
  std::fclose(file);
  rotateIfLarge(path_);
}
