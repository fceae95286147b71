/*
 * Turns relay reply texts into typed values: the login password digest, a quality level limited to
 * 1..5, and a camera's capability record read from a settings reply.
 */
#include "camera/CameraReplies.h"

#include "common/NumberText.h"
#include "common/Md5.h"

namespace mc::relay {

std::string loginDigest(const std::string& key) {
  constexpr std::size_t kDigestedTail = 5;
  // Only the last five characters are digested, so the key "abcdefgh" digests "defgh".
  const std::string_view tail =
      key.size() > kDigestedTail ? std::string_view(key).substr(key.size() - kDigestedTail) : std::string_view(key);
  return mc::md5Upper(tail);
}

std::int32_t qualityLevel(const std::string& text) {
  const std::int32_t level = mc::parseInteger(text);
  // A parsed value outside 1..5, such as 7 or 0, gives 0.
  return level >= 1 && level <= 5 ? level : 0;
}

CameraAbility abilityFromSettings(const MessageEnvelope& reply, const std::string& cameraId) {
  CameraAbility ability;
  ability.cameraId = cameraId;
  ability.EnableQP = reply.param("EnableQP") == "1";
  ability.PTZ = reply.param("PTZ") == "1";
  ability.Audio = reply.param("Audio") == "1";
  ability.Speak = reply.param("Speak") == "1";
  ability.SetTime = reply.param("SetTime") == "1";
  ability.ViedoQP = qualityLevel(reply.param("ViedoQP"));
  return ability;
}

}  // namespace mc::relay
