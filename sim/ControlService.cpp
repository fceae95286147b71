/*
 * Parses one control line into words and runs it against the simulator, answering with a single
 * line starting with ok or error. Commands about the whole simulator or a camera are tried first.
 * The rest name a server whose stats must exist, and most also take a message kind number that
 * selects which replies a fault changes. Faults set here are read by the servers when they answer.
 * Argument counts are matched exactly, so a wrong count ends in the closing wrong-arguments error.
 */
#include "sim/ControlService.h"

#include <json/json.h>

#include <memory>
#include <optional>
#include <sstream>

#include "common/NumberText.h"

namespace sim {
namespace {

constexpr const char* kHelp =
    "commands: stats | reset-stats | catalogue | camera ID | talk-arrivals ID [FROM] | node-online ID 0|1 | "
    "camera-online ID 0|1 | drop SERVER | stop SERVER | start SERVER | delay SERVER KIND MS | withhold SERVER KIND | "
    "mistime SERVER KIND | override SERVER KIND PARAM [VALUE] | normal SERVER [KIND] | last SERVER KIND | "
    "send SERVER KIND [JSON] | garble SERVER body|length | notice CAMERA STATUS [TEXT] | help";

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Accepts only a whole number within low to high inclusive; value is left untouched on failure.
bool number(const std::string& text, long low, long high, long& value) {
  const std::optional<std::int64_t> whole = mc::wholeNumber(text);
  if (!whole || *whole < low || *whole > high) return false;
  value = static_cast<long>(*whole);
  return true;
}

bool onOff(const std::string& text, bool& on) {
  if (text == "1" || text == "on") on = true;
  else if (text == "0" || text == "off") on = false;
  else return false;
  return true;
}

std::string error(const std::string& text) { return "error " + text; }

// A JSON object of params; values that are not texts are written as JSON.
bool paramsFrom(const std::string& text, Params& params, std::string& why) {
  // Empty text means no params and succeeds.
  if (text.empty()) return true;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &why)) return false;
  if (!value.isObject()) {
    why = "params must be a JSON object";
    return false;
  }
  Json::StreamWriterBuilder writer;
  // No indentation keeps a non-string value on one line: {"n":[1,2]} gives n the text [1,2].
  writer["indentation"] = "";
  for (const std::string& name : value.getMemberNames())
    params[name] = value[name].isString() ? value[name].asString() : Json::writeString(writer, value[name]);
  return true;
}

// The text after the first `skip` words of `line`.
std::string rest(const std::string& line, int skip) {
  // Skips `skip` words and the blanks after them; a line with too few words gives empty text. With
  // three skipped, "send relay 9 {"a":1}" gives {"a":1}.
  std::size_t at = 0;
  for (int i = 0; i < skip; ++i) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return {};
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return {};
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? std::string() : line.substr(at);
}

}  // namespace

std::string ControlService::execute(const std::string& rawLine) {
  std::string line = rawLine;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  const std::vector<std::string> w = words(line);
  if (w.empty()) return error("empty command");
  const std::string& cmd = w[0];
  // argc(n) holds only when exactly n arguments follow the command word.
  auto argc = [&](std::size_t n) { return w.size() == n + 1; };

  if (cmd == "help") return "ok " + std::string(kHelp);
  if (cmd == "stats" && argc(0)) return "ok " + target_.statsJson();
  if (cmd == "catalogue" && argc(0)) return "ok " + target_.world().describe();
  if (cmd == "reset-stats" && argc(0)) {
    for (const std::string& name : target_.servers())
      if (ServerStats* s = target_.stats(name)) s->reset();
    return "ok";
  }
  if (cmd == "camera" && argc(1)) {
    const std::string state = target_.cameraState(w[1]);
    return state.empty() ? error("no camera " + w[1]) : "ok " + state;
  }
  if (cmd == "talk-arrivals" && (argc(1) || argc(2))) {
    // Without FROM the arrivals start at frame 1.
    long from = 1;
    if (argc(2) && !number(w[2], 1, 2000000000, from)) return error("FROM must be a frame number from 1");
    const std::string arrivals = target_.talkArrivals(w[1], static_cast<std::uint64_t>(from));
    return arrivals.empty() ? error("no camera " + w[1]) : "ok " + arrivals;
  }
  if ((cmd == "node-online" || cmd == "camera-online") && argc(2)) {
    bool on = false;
    if (!onOff(w[2], on)) return error("state must be 0 or 1");
    const bool known = cmd == "node-online" ? target_.world().setNodeOnline(w[1], on)
                                            : target_.world().setCameraOnline(w[1], on);
    return known ? "ok" : error("no " + std::string(cmd == "node-online" ? "node " : "camera ") + w[1]);
  }
  if (cmd == "notice" && w.size() >= 3) {
    if (!target_.world().camera(w[1])) return error("no camera " + w[1]);
    // The status is w[2]; everything after it, inner spaces included, is the text.
    return "ok " + std::to_string(target_.relayNotice(w[1], w[2], rest(line, 3)));
  }

  // Commands that name a server.
  if (w.size() < 2) return error("unknown command: " + line + " (try help)");
  ServerStats* stats = target_.stats(w[1]);
  const bool serverCommand = cmd == "drop" || cmd == "stop" || cmd == "start" || cmd == "delay" ||
                             cmd == "withhold" || cmd == "mistime" || cmd == "normal" || cmd == "last" ||
                             cmd == "override" || cmd == "send" || cmd == "garble";
  if (!serverCommand) return error("unknown command: " + line + " (try help)");
  // Checked after the command name, so an unknown command is reported before an unknown server.
  if (!stats) return error("no server " + w[1]);
  std::string why;
  if (cmd == "drop" && argc(1)) return "ok " + std::to_string(target_.dropLinks(w[1]));
  if (cmd == "garble") {
    if (!argc(2) || (w[2] != "body" && w[2] != "length")) return error("wrong arguments: " + line + " (try help)");
    return "ok " + std::to_string(target_.garbleLinks(w[1], w[2] == "length"));
  }
  if (cmd == "stop" && argc(1)) return target_.stopServer(w[1], why) ? "ok" : error(why);
  if (cmd == "start" && argc(1)) return target_.startServer(w[1], why) ? "ok" : error(why);
  // normal with no kind clears every fault of the server; with a kind, only that kind's.
  if (cmd == "normal" && argc(1)) {
    stats->clearFaults();
    return "ok";
  }
  long kind = 0;
  // Every remaining command needs a kind between -1000000 and 1000000.
  if (w.size() < 3 || !number(w[2], -1000000, 1000000, kind)) return error("KIND must be a message kind number");
  if (cmd == "normal" && argc(2)) {
    stats->clearFault(static_cast<int>(kind));
    return "ok";
  }
  if (cmd == "withhold" && argc(2)) {
    stats->setFault(static_cast<int>(kind), {Fault::Mode::Withhold, 0, {}});
    return "ok";
  }
  if (cmd == "mistime" && argc(2)) {
    if (!target_.isRelay(w[1])) return error("mistime applies to relays only");
    stats->setFault(static_cast<int>(kind), {Fault::Mode::Mistime, 0, {}});
    return "ok";
  }
  if (cmd == "delay" && argc(3)) {
    long ms = 0;
    if (!number(w[3], 0, 600000, ms)) return error("MS must be between 0 and 600000");
    stats->setFault(static_cast<int>(kind), {Fault::Mode::Delay, static_cast<int>(ms), {}});
    return "ok";
  }
  if (cmd == "send") {
    Params params;
    if (!paramsFrom(rest(line, 3), params, why)) return error("bad params: " + why);
    return "ok " + std::to_string(target_.sendMessage(w[1], static_cast<int>(kind), params));
  }
  // override needs a PARAM; the value is the rest of the line, empty when only PARAM is given.
  if (cmd == "override" && (argc(3) || w.size() > 4)) {
    stats->setOverride(static_cast<int>(kind), w[3], rest(line, 4));
    return "ok";
  }
  if (cmd == "last" && argc(2)) {
    RequestRecord record;
    if (!stats->last(static_cast<int>(kind), record)) return error("no request of kind " + w[2]);
    // Echoes the stored request as one JSON object, its params written by paramsJson.
    return "ok {\"msgType\":" + std::to_string(record.msgType) + ",\"TimeSep\":" + std::to_string(record.timeSep) +
           ",\"params\":" + paramsJson(record.params) + "}";
  }
  // A known server command with the wrong number of words ends here.
  return error("wrong arguments: " + line + " (try help)");
}

}  // namespace sim
