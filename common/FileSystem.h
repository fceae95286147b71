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

}  // namespace mc
