/*
 * Runs the monitor-cli binary and the ffmpeg tools as shell commands for the coordinator tests and
 * turns their output into strings or JSON. capture is the shared step: it reads a command's whole
 * standard output through popen and reports its exit status. runCli points the CLI at a test home
 * folder through MONITOR_CLIENT_HOME and sends its standard error to a file there, which it reads
 * back after the run.
 */
#include "tests/coordinator/CliRunner.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace coordtest {

namespace {

// Reads in 4 KB chunks until fread returns 0. exitCode becomes -1 when the child did not exit
// normally, and stays as the caller set it if popen fails.
std::string capture(const std::string& command, int& exitCode) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace

CliRun runCli(const std::string& home, const std::string& arguments) {
  const std::string errPath = home + "/cli-stderr.txt";
  CliRun run;
  // Standard error goes to a file so that standard output holds only the CLI's result for JSON
  // parsing.
  run.out = capture("MONITOR_CLIENT_HOME='" + home + "' '" MC_MONITOR_CLI_PATH "' " + arguments + " 2>'" +
                        errPath + "'",
                    run.exitCode);
  run.err = mc::test::readFile(errPath);
  return run;
}

Json::Value onlyJsonObject(const std::string& out) {
  Json::CharReaderBuilder builder;
  // failIfExtra rejects any text after the object and rejectDupKeys rejects repeated keys, so the
  // output must be exactly one object.
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(out.data(), out.data() + out.size(), &value, &errors) || !value.isObject()) {
    ADD_FAILURE() << "standard output is not exactly one JSON object (" << errors << "):\n" << out;
    return Json::Value();
  }
  return value;
}

std::string remuxComplaints(const std::string& file) {
  int exitCode = -1;
  // Copying into the null muxer reads every packet without writing a file. With -v warning only
  // warnings and errors reach the merged output, so a clean pass gives an empty string.
  std::string out = capture("ffmpeg -nostdin -hide_banner -v warning -i '" + file + "' -c copy -f null - 2>&1", exitCode);
  if (exitCode != 0) out += "\n(ffmpeg exit code " + std::to_string(exitCode) + ")";
  return out;
}

Json::Value ffprobe(const std::string& file) {
  int exitCode = -1;
  const std::string out = capture("ffprobe -v error -show_streams -show_format -of json '" + file + "'", exitCode);
  Json::Value value;
  Json::Reader().parse(out, value);
  return value;
}

}  // namespace coordtest
