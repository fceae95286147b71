#pragma once
#include <cstddef>
#include <string>

namespace mc {

// True when `path` exists as anything (file, folder, link target).
bool pathExists(const std::string& path);

// Creates every missing level of `path`, one "/"-separated level at a time.
// True when the last level exists afterwards. Paths of 1024 bytes or more are
// refused.
bool createFolderTree(const std::string& path);

// Creates the missing levels of `path` like createFolderTree, the last one
// readable by its owner only (0700); an existing last level is narrowed to
// 0700. True when the last level exists afterwards.
bool createPrivateFolder(const std::string& path);

// Longest name safePathPiece returns, in bytes: room for a suffix within the
// 255 bytes a file name may have.
inline constexpr std::size_t kMaxPathPieceBytes = 128;

// `text` as one piece of a file name: "/", backslash and control characters become
// "_", so do both dots of every "..", and an empty text is "_". Anything else
// (letters of any script, digits, "-", single dots) stays as it is; a text
// longer than kMaxPathPieceBytes is cut there, never inside a UTF-8 character.
// For names built from text a peer sent (camera ids, thread names).
std::string safePathPiece(const std::string& text);

// True when `folder` is an existing folder in which this process can create
// files (tried with a temporary file, removed at once); otherwise false with
// the reason in `reason`.
bool canCreateFilesIn(const std::string& folder, std::string& reason);

// Writes `text` to a new file beside `path` (with the old file's permissions),
// flushes it to the disk and renames it over `path`: a crash or a full disk at
// any moment leaves either the old file or the new one, never a truncated one.
// False, with the step and the system's reason in `error`, when any step
// fails; `path` is then untouched and the new file removed.
bool replaceFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace mc
