/*
 * Helpers shared by the simulated vendor libraries. world() reads and parses the JSON file named
 * by MC_VENDOR_SIM_CONFIG, and returns an empty object when the variable is unset or empty, the
 * file gives no text, or the text is not a JSON object. record() appends each call to the log
 * named by the world's "callLog". fieldText and putField move strings out of and into fixed-size
 * byte fields.
 */
#include "sim/vendor/VendorSim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace vendorsim {

Json::Value world() {
  const char* path = std::getenv("MC_VENDOR_SIM_CONFIG");
  Json::Value root(Json::objectValue);
  if (!path || !*path) return root;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string content = text.str();
  std::string errors;
  Json::Value parsed;
  if (!reader->parse(content.data(), content.data() + content.size(), &parsed, &errors) || !parsed.isObject())
    return root;
  return parsed;
}

void record(const Json::Value& world, const Json::Value& call) {
  const std::string path = world.get("callLog", "").asString();
  if (path.empty()) return;
  Json::StreamWriterBuilder builder;
  // With empty indentation the writer puts the whole object on one line, so each call adds exactly
  // one line to the log.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string line = Json::writeString(builder, call) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line: lines of several threads and processes stay whole.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::string fieldText(const std::uint8_t* field, std::size_t room) {
  const auto* begin = reinterpret_cast<const char*>(field);
  const void* zero = std::memchr(begin, 0, room);
  return std::string(begin, zero ? static_cast<const char*>(zero) - begin : room);
}

void putField(std::uint8_t* field, std::size_t room, const std::string& text) {
  std::memset(field, 0, room);
  std::memcpy(field, text.data(), std::min(text.size(), room));
}

}  // namespace vendorsim
