// lan-device-sim: devices on a simulated LAN, for tests that build their own
// network namespaces. It answers the platform's probe "SEARCH * TARVOLE" on
// UDP 48000 and WS-Discovery Probes on UDP 3702 (multicast group
// 239.255.255.250 joined on every interface that can multicast), as the JSON
// file given with --config says:
//
//   {"probePort": 48000,
//    "answers": ["HEAD:{\"devId\":\"d1\",\"ip\":\"10.77.1.2\"}"],   sent for every probe, in order
//    "lateAnswers": ["..."],                                        sent on the command "late"
//    "wsDiscovery": {"devices": [{"endpoint": "urn:uuid:...", "types": "dn:NetworkVideoTransmitter",
//                                 "scopes": "onvif://www.onvif.org/name/Gate", "xaddrs": "http://..."}],
//                    "raw": ["<s:Envelope>...{{relatesTo}}...</s:Envelope>"]}}
//
// Answers go to the prober's address: probe answers to its port "probePort",
// WS-Discovery answers to the port the Probe came from. It prints one line per
// event on standard output: "ready", "probe FROM SIZE exact|other",
// "wsd-probe FROM MESSAGE_ID", "late refused|delivered|error TEXT". Commands on
// standard input: "late" (send the late answers from a connected socket and
// tell whether the prober's port refused them), "quit".
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <json/json.h>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Compared byte for byte with the whole datagram, so a trailing newline or NUL makes a probe count
// as "other".
constexpr const char* kProbe = "SEARCH * TARVOLE";
constexpr std::uint16_t kWsdPort = 3702;
constexpr const char* kWsdGroup = "239.255.255.250";

// Flushes after each line so that a test reading standard output through a pipe sees every event
// at once.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Exit status 2 marks setup or usage failures; the normal ends of main return 0.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "lan-device-sim: %s\n", text.c_str());
  std::exit(2);
}

std::string endpointText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Binds to INADDR_ANY, so the socket receives unicast, broadcast and, once joined, multicast
// datagrams on the port. SO_BROADCAST lets sendto reach broadcast addresses. A failed bind, e.g. a
// port already in use, ends the process.
int udpSocket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail("bind UDP port " + std::to_string(port) + ": " + std::strerror(errno));
  return fd;
}

// getifaddrs lists an interface once per address, so an interface with two IPv4 addresses is met
// twice; the second join fails with EADDRINUSE, which is ignored. Loopback and non-multicast
// interfaces are skipped; if none remain, the socket joins nothing and receives only unicast
// Probes.
void joinGroupEverywhere(int fd) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) fail(std::string("getifaddrs: ") + std::strerror(errno));
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_MULTICAST) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    ip_mreqn request{};
    ::inet_pton(AF_INET, kWsdGroup, &request.imr_multiaddr);
    request.imr_ifindex = static_cast<int>(::if_nametoindex(entry->ifa_name));
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 && errno != EADDRINUSE)
      fail(std::string("join ") + kWsdGroup + " on " + entry->ifa_name + ": " + std::strerror(errno));
  }
  ::freeifaddrs(list);
}

// The result of sendto is not checked, so a failed send leaves no line on standard output.
void sendTo(int fd, const std::string& bytes, const sockaddr_in& to) {
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Drops any namespace prefix so that "s:Body" and "SOAP-ENV:Body" both match "Body"; the namespace
// URI itself is never compared.
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns the first direct child with that local name. An empty parent yields an empty node, which
// lets probeMessageId chain lookups without checks.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
    if (localName(node) == name) return node;
  return {};
}

// The search resumes after the inserted value, so a value that contains the key is not expanded
// again; e.g. the value "a{{relatesTo}}" is inserted once and the loop moves past it.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The MessageID ends in 100000000000 + sequence, a twelve-digit last uuid group: sequence 1 gives
// "...-8000-100000000001". Device fields are pasted into the XML as they stand, so config text
// must already be valid element content. Missing fields default to empty text; "types" defaults to
// dn:NetworkVideoTransmitter.
std::string probeMatches(const Json::Value& device, const std::string& relatesTo, int sequence) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
         " xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
         " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
         " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
         "<SOAP-ENV:Header>"
         "<wsa:MessageID>urn:uuid:00000000-0000-4000-8000-" +
         std::to_string(100000000000 + sequence) +
         "</wsa:MessageID>"
         "<wsa:RelatesTo>" +
         relatesTo +
         "</wsa:RelatesTo>"
         "<wsa:To SOAP-ENV:mustUnderstand=\"true\">"
         "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
         "<wsa:Action SOAP-ENV:mustUnderstand=\"true\">"
         "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
         "</SOAP-ENV:Header>"
         "<SOAP-ENV:Body><wsd:ProbeMatches><wsd:ProbeMatch>"
         "<wsa:EndpointReference><wsa:Address>" +
         device.get("endpoint", "").asString() +
         "</wsa:Address></wsa:EndpointReference>"
         "<wsd:Types>" +
         device.get("types", "dn:NetworkVideoTransmitter").asString() +
         "</wsd:Types>"
         "<wsd:Scopes>" +
         device.get("scopes", "").asString() +
         "</wsd:Scopes>"
         "<wsd:XAddrs>" +
         device.get("xaddrs", "").asString() +
         "</wsd:XAddrs>"
         "<wsd:MetadataVersion>1</wsd:MetadataVersion>"
         "</wsd:ProbeMatch></wsd:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The MessageID of a Probe, or empty when the datagram is none.
std::string probeMessageId(const char* data, std::size_t size) {
  pugi::xml_document document;
  if (!document.load_buffer(data, size)) return {};
  const pugi::xml_node envelope = document.document_element();
  if (!child(child(envelope, "Body"), "Probe")) return {};
  // A datagram counts as a Probe when it parses and its root element has Body/Probe; the root's
  // own name is not checked. A Probe without Header/MessageID yields empty text, so main treats it
  // as no Probe and sends no answer.
  return child(child(envelope, "Header"), "MessageID").text().get();
}

// A fresh socket connected to the last exact prober's address at probePort makes the kernel report
// ICMP errors for that destination on this socket. The late answers therefore leave from an
// ephemeral port, not from probePort.
void sendLate(const Json::Value& config, const sockaddr_in& prober, std::uint16_t probePort) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = prober;
  to.sin_port = htons(probePort);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    say(std::string("late error ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  for (const Json::Value& answer : config["lateAnswers"]) {
    const std::string bytes = answer.asString();
    ::send(fd, bytes.data(), bytes.size(), 0);
  }
  // A closed port answers with ICMP "port unreachable", which the connected
  // socket reports as ECONNREFUSED.
  pollfd wait{fd, POLLIN, 0};
  // Waits up to ten seconds. A timeout, a datagram that arrives, or any error other than
  // ECONNREFUSED is reported as "delivered".
  const int ready = ::poll(&wait, 1, 10000);
  char byte = 0;
  // MSG_DONTWAIT keeps recv from blocking when poll woke without anything to read.
  if (ready > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED) say("late refused");
  else say("late delivered");
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    // A trailing --config with no value is ignored, and the last --config given wins.
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) configPath = argv[++i];
  }
  if (configPath.empty()) fail("usage: lan-device-sim --config FILE");
  // An unreadable path leaves the content empty, so the JSON parse below fails and the process
  // exits with "cannot read".
  std::ifstream in(configPath);
  std::stringstream text;
  text << in.rdbuf();
  Json::Value config;
  std::string errors;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string content = text.str();
  // Besides parse errors, any top-level value that is not an object, e.g. an array, is refused.
  if (!reader->parse(content.data(), content.data() + content.size(), &config, &errors) || !config.isObject())
    fail("cannot read " + configPath + ": " + errors);

  // Defaults to 48000. The cast keeps only the low 16 bits, so 70000 would become 4464.
  const auto probePort = static_cast<std::uint16_t>(config.get("probePort", 48000).asUInt());
  const int probeFd = udpSocket(probePort);
  const int wsdFd = udpSocket(kWsdPort);
  joinGroupEverywhere(wsdFd);
  // Printed only after both binds and the group joins, so a test can wait for this line before it
  // probes.
  say("ready");

  // Set only by exact probes; "late" needs it and answers "late error no probe yet" until one
  // arrives.
  sockaddr_in lastProber{};
  bool probed = false;
  // Shared by all WS-Discovery answers of the run, so every ProbeMatches gets a distinct
  // MessageID.
  int sequence = 0;
  std::string input;
  // 64 KiB holds any IPv4 UDP payload, so no datagram is truncated.
  std::vector<char> buffer(65536);
  for (;;) {
    pollfd fds[3] = {{probeFd, POLLIN, 0}, {wsdFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Blocks with no timeout; a signal interruption just polls again.
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      fail(std::string("poll: ") + std::strerror(errno));
    }
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(probeFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= 0) {
        const bool exact = std::string_view(buffer.data(), static_cast<std::size_t>(n)) == kProbe;
        say("probe " + endpointText(from) + " " + std::to_string(n) + (exact ? " exact" : " other"));
        if (exact) {
          lastProber = from;
          probed = true;
          sockaddr_in to = from;
          // The answer goes to the sender's address but to probePort, not to the port the probe
          // came from.
          to.sin_port = htons(probePort);
          // Sent from probeFd, so the answers come from probePort, in the order of the config's
          // "answers".
          for (const Json::Value& answer : config["answers"]) sendTo(probeFd, answer.asString(), to);
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(wsdFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      // Empty datagrams and failed reads are skipped without a line.
      const std::string messageId = n > 0 ? probeMessageId(buffer.data(), static_cast<std::size_t>(n)) : "";
      if (!messageId.empty()) {
        say("wsd-probe " + endpointText(from) + " " + messageId);
        const Json::Value& wsd = config["wsDiscovery"];
        // Pre-increment makes the first MessageID use sequence 1.
        for (const Json::Value& device : wsd["devices"]) sendTo(wsdFd, probeMatches(device, messageId, ++sequence), from);
        // Each raw envelope is sent with every {{relatesTo}} replaced by the Probe's MessageID.
        for (const Json::Value& raw : wsd["raw"]) sendTo(wsdFd, replaced(raw.asString(), "{{relatesTo}}", messageId), from);
      }
    }
    // POLLHUP is included so a closed standard input is seen; read then returns 0 and the process
    // exits with status 0.
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char chunk[256];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) return 0;
      input.append(chunk, static_cast<std::size_t>(n));
      // Keeps a partial line in `input` until its newline arrives, and runs several commands from
      // one chunk in order. "quit" returns at once and drops any later commands; unknown lines,
      // including "late\r", are ignored.
      for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
        const std::string command = input.substr(0, end);
        input.erase(0, end + 1);
        if (command == "quit") return 0;
        if (command == "late") {
          if (probed) sendLate(config, lastProber, probePort);
          else say("late error no probe yet");
        }
      }
    }
  }
}
