/*
 * Speaks the WS-Discovery side of a search. newMessageId makes a random id, and probeMessage wraps
 * it in a SOAP Probe for NetworkVideoTransmitter. parseProbeMatches accepts only answers whose
 * RelatesTo equals that id, and deviceFromMatch turns each match into a LanDevice keyed by an IPv4
 * address. Elements are found by local name alone, so any namespace prefix a device uses is
 * accepted.
 */
#include "discovery/WsDiscovery.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <pugixml.hpp>
#include <random>
#include <sstream>

namespace wsd {
namespace {

constexpr const char* kScopePrefix = "onvif://www.onvif.org/";

// The name of an element without its namespace prefix.
std::string_view localName(const pugi::xml_node& node) {
  // For d:ProbeMatch this gives ProbeMatch; a name without a colon is returned whole.
  std::string_view name = node.name();
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns an empty node when nothing matches. Chained lookups on an empty node stay empty and give
// empty text, so a missing Header or Body reads as an empty string instead of failing.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_element && localName(node) == name) return node;
  return {};
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text made only of spaces, tabs and line breaks gives an empty string.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> list;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

bool namesTransmitter(const std::vector<std::string>& types) {
  for (const auto& type : types) {
    const auto colon = type.rfind(':');
    // Only the part after the last colon is compared, so dn:NetworkVideoTransmitter,
    // tds:NetworkVideoTransmitter and the bare name all count; the prefix is not checked against a
    // namespace.
    if (std::string_view(type).substr(colon == std::string::npos ? 0 : colon + 1) == "NetworkVideoTransmitter")
      return true;
  }
  return false;
}

bool isIpv4(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The host of "scheme://host[:port]/path", when it is an IPv4 literal.
std::string ipv4Host(const std::string& url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const auto start = scheme + 3;
  // The host ends at the first colon, slash, question mark or hash, so a host name, or a bracketed
  // IPv6 host cut at its first colon, fails isIpv4 and gives an empty string.
  const auto end = url.find_first_of(":/?#", start);
  const std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return isIpv4(host) ? host : std::string();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign needs two more characters after it: a%20b becomes "a b", while %zz or a
    // trailing %2 stay as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void tell(std::string* whyNot, std::string text) {
  if (whyNot) *whyNot = std::move(text);
}

}  // namespace

std::string newMessageId() {
  std::random_device device;
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(device));
  // Bytes 6 and 8 get the version-4 and variant bits of a random UUID, so the text reads as a
  // standard UUID URN of 45 characters.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  char text[64];
  std::snprintf(text, sizeof text,
                "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
                bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string probeMessage(const std::string& messageId) {
  // ReplyTo is the anonymous role, so answers come back to the sending socket's address and port;
  // this is why OnvifProbe listens on the socket it sends from.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
         " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
         " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
         "<s:Header>"
         "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
         "<a:MessageID>" +
         messageId +
         "</a:MessageID>"
         "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>"
         "</a:ReplyTo>"
         "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "</s:Header>"
         "<s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body>"
         "</s:Envelope>";
}

std::vector<ProbeMatch> parseProbeMatches(std::string_view xml, const std::string& messageId, std::string* whyNot) {
  std::vector<ProbeMatch> matches;
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    tell(whyNot, std::string("not XML: ") + parsed.description() + " at byte " + std::to_string(parsed.offset));
    return matches;
  }
  const pugi::xml_node envelope = document.document_element();
  if (localName(envelope) != "Envelope") {
    tell(whyNot, "not a SOAP envelope");
    return matches;
  }
  // An answer to any other probe, whether from another search or another client on the network, is
  // refused here.
  const std::string relatesTo = trimmed(child(child(envelope, "Header"), "RelatesTo").text().get());
  if (relatesTo != messageId) {
    tell(whyNot, "relates to \"" + relatesTo.substr(0, 80) + "\", not to this probe");
    return matches;
  }
  const pugi::xml_node probeMatches = child(child(envelope, "Body"), "ProbeMatches");
  if (!probeMatches) {
    tell(whyNot, "no ProbeMatches in the body");
    return matches;
  }
  for (pugi::xml_node node = probeMatches.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element || localName(node) != "ProbeMatch") continue;
    ProbeMatch match;
    match.endpoint = trimmed(child(child(node, "EndpointReference"), "Address").text().get());
    match.types = words(child(node, "Types").text().get());
    match.scopes = words(child(node, "Scopes").text().get());
    match.xaddrs = words(child(node, "XAddrs").text().get());
    // A match is kept only when one of its types ends in NetworkVideoTransmitter; the remaining
    // ProbeMatch elements are still examined.
    if (!namesTransmitter(match.types)) continue;
    matches.push_back(std::move(match));
  }
  // whyNot is set only when no match survives, so an answer that is partly useful reports nothing.
  if (matches.empty()) tell(whyNot, "no ProbeMatch of a NetworkVideoTransmitter");
  return matches;
}

std::string scopeValue(const std::vector<std::string>& scopes, const std::string& kind) {
  const std::string prefix = kScopePrefix + kind + "/";
  // A scope must be longer than the prefix, so an empty value is skipped and a later scope of the
  // same kind is tried; for name/My%20Cam the result is "My Cam".
  for (const auto& scope : scopes)
    if (scope.size() > prefix.size() && scope.compare(0, prefix.size(), prefix) == 0)
      return percentDecoded(std::string_view(scope).substr(prefix.size()));
  return {};
}

std::optional<LanDevice> deviceFromMatch(const ProbeMatch& match, const std::string& sourceAddress) {
  LanDevice device;
  // The first XAddr whose host is an IPv4 literal supplies both the address and the service
  // address; later ones are ignored.
  for (const auto& address : match.xaddrs) {
    const std::string host = ipv4Host(address);
    if (host.empty()) continue;
    device.ipAddress = host;
    device.serviceAddress = address;
    break;
  }
  // Without such an XAddr, the sender's address is used if it is IPv4; otherwise there is no
  // device. In that case the service address is still the first XAddr, even though its host is not
  // an IPv4 literal.
  if (device.ipAddress.empty()) {
    if (!isIpv4(sourceAddress)) return std::nullopt;
    device.ipAddress = sourceAddress;
    if (!match.xaddrs.empty()) device.serviceAddress = match.xaddrs.front();
  }
  // The endpoint is taken as it is and may be empty; mergeLanDevice lets a probe answer's devId
  // replace it.
  device.deviceId = match.endpoint;
  device.sources = kOnvifDiscovery;
  device.scopes = match.scopes;
  device.name = scopeValue(match.scopes, "name");
  device.hardware = scopeValue(match.scopes, "hardware");
  return device;
}

}  // namespace wsd
