/*
 * Turns one datagram answering the platform's probe into a LanDevice. The bytes after the fifth,
 * up to the first zero byte or the end, are parsed by jsoncpp as one JSON object. Its members are
 * read through textMember, which accepts strings and whole numbers alike. Each refusal leaves its
 * reason through tell, so a caller can log why a datagram was not a device; lanSourceText names
 * the LanSource bits of a record.
 */
#include "discovery/LanAnswer.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "common/NumberText.h"

namespace {

constexpr std::size_t kIgnoredLeadingBytes = 5;

// Every refusal goes through here; a null whyNot simply drops the reason.
void tell(std::string* whyNot, std::string text) {
  if (whyNot) *whyNot = std::move(text);
}

// A member as text: strings as they are, numbers in decimal; anything else
// (missing, null, object, array, bool) is no text.
std::optional<std::string> textMember(const Json::Value& object, const char* name) {
  const Json::Value* value = object.find(name, name + std::strlen(name));
  if (!value) return std::nullopt;
  if (value->isString()) return value->asString();
  // Whole numbers come out as signed decimal, and values above the signed 64-bit range fall to the
  // unsigned branch, so devIndexs 7 and "7" give the same text.
  if (value->isInt64()) return std::to_string(value->asInt64());
  if (value->isUInt64()) return std::to_string(value->asUInt64());
  return std::nullopt;
}

bool isIpv4(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

// Source bits 3 give "lan+onvif", 2 gives "onvif" and 0 gives an empty text; any other bits are
// ignored.
std::string lanSourceText(std::uint32_t sources) {
  std::string text;
  if (sources & kLanProbe) text = "lan";
  if (sources & kOnvifDiscovery) text += text.empty() ? "onvif" : "+onvif";
  return text;
}

std::optional<LanDevice> parseLanAnswer(const std::uint8_t* data, std::size_t size, std::string* whyNot) {
  // A size of exactly five leaves no JSON at all, so it is refused like a shorter one.
  if (size <= kIgnoredLeadingBytes) {
    tell(whyNot, "shorter than its five leading bytes");
    return std::nullopt;
  }
  const char* begin = reinterpret_cast<const char*>(data) + kIgnoredLeadingBytes;
  const std::size_t room = size - kIgnoredLeadingBytes;
  const void* zero = std::memchr(begin, 0, room);
  const char* end = zero ? static_cast<const char*>(zero) : begin + room;

  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["strictRoot"] = true;
  builder["stackLimit"] = 32;
  builder["failIfExtra"] = false;  // what follows the object is ignored
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  bool parsed = false;
  try {
    parsed = reader->parse(begin, end, &root, &errors);
  } catch (const std::exception& e) {  // jsoncpp throws past its nesting limit
    errors = e.what();
  }
  if (!parsed) {
    const auto cut = errors.find('\n');
    tell(whyNot, "not JSON: " + errors.substr(0, cut));
    return std::nullopt;
  }
  if (!root.isObject()) {
    tell(whyNot, "not a JSON object");
    return std::nullopt;
  }
  const auto deviceId = textMember(root, "devId");
  if (!deviceId || deviceId->empty()) {
    tell(whyNot, "no devId");
    return std::nullopt;
  }
  const auto ip = textMember(root, "ip");
  if (!ip || !isIpv4(*ip)) {
    tell(whyNot, ip ? "ip \"" + ip->substr(0, 64) + "\" is no IPv4 address" : "no ip");
    return std::nullopt;
  }
  LanDevice device;
  device.deviceId = *deviceId;
  device.ipAddress = *ip;
  device.deviceType = textMember(root, "devType").value_or("");
  // A negative channel count is raised to 0.
  device.channelCount = std::max(0, mc::parseInteger(textMember(root, "devIndexs").value_or("")));
  device.sources = kLanProbe;
  return device;
}
