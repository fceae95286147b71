/*
 * Converts MessageEnvelope to and from JSON text with jsoncpp. Encoding writes the five integer
 * members and a params object. Decoding reads them back, using 0 for missing integers.
 */
#include "wire/MessageEnvelope.h"

#include <json/json.h>

std::string MessageEnvelope::param(const std::string& name) const {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

bool encodeEnvelope(const MessageEnvelope& envelope, std::string& json) {
  json.clear();
  try {
    Json::Value root(Json::objectValue);
    root["version"] = envelope.version;
    root["appId"] = envelope.appId;
    root["clientType"] = envelope.clientType;
    root["msgType"] = envelope.msgType;
    root["TimeSep"] = envelope.TimeSep;
    Json::Value params(Json::objectValue);
    for (const auto& [name, value] : envelope.params) params[name] = value;
    root["params"] = std::move(params);
    Json::FastWriter writer;
    json = writer.write(root);
  } catch (...) {
    json.clear();
    return false;
  }
  return !json.empty();
}

bool decodeEnvelope(std::string_view json, MessageEnvelope& envelope) {
  try {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(json.data(), json.data() + json.size(), root, false)) return false;
    // Decoding into a local copy means the caller's envelope is replaced only when every member
    // converted, and left untouched on any failure.
    MessageEnvelope decoded;
    decoded.version = root.get("version", 0).asInt();
    decoded.appId = root.get("appId", 0).asInt();
    decoded.clientType = root.get("clientType", 0).asInt();
    decoded.msgType = root.get("msgType", 0).asInt();
    decoded.TimeSep = root.get("TimeSep", 0).asInt();
    const Json::Value& params = root["params"];
    for (const auto& name : params.getMemberNames()) {
      // Params with an empty name are dropped, so they never reach the map.
      if (name.empty()) continue;
      // asString turns numbers, booleans and null into text and throws for arrays and objects,
      // which the catch turns into a failed decode.
      decoded.params[name] = params[name].asString();
    }
    envelope = std::move(decoded);
  } catch (...) {
    return false;
  }
  return true;
}
