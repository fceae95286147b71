// monitor-cli: the client's core on the command line, for operators and tests.
// It uses the application folder exactly as the desktop client does and runs
// the same start-up sequence (dispatcher, logic server, login, catalogue).

#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

#include "app/cli/CliSession.h"
#include "core/CrashHandler.h"

namespace {

// Help text: printed to standard output for help, and to standard error after an option error or
// an unknown or missing command, where it follows the message and a blank line.
constexpr const char* kUsageText = R"(usage: monitor-cli COMMAND [ARGUMENTS] [OPTIONS]

Commands that log in first (each prints one JSON object on standard output):
  login                       the catalogue: nodes with their cameras, and the totals
  live CAMERA_ID              watch the live stream for --seconds N (default 5) and report
                              frames received, decoded and dropped, pictures per second,
                              picture size, data rate and the time to the first picture
      --ptz CODE              send a PTZ command (1 up ... 10 iris close)
      --quality LEVEL         set the quality level 1..5 and report the camera's answer
      --presets               ask for the preset list
      --sound                 play the camera's sound
      --cruise-start ID, --cruise-stop ID
                              start or stop the camera's cruise ID
  talk CAMERA_ID              talk to the camera for --seconds N (default 5): ask for its speaker
                              (cameras with G.711 A-law sound), capture the sound server's default
                              input, encode (G.711 A-law in 20 ms frames, else AAC in 128 ms frames),
                              send, end the talk; prints cameraId, granted, talkChannel, codec
                              ("G711A" or "AAC"), framesSent, bytesSent, framesDropped
      --tone HZ               capture a generated sine of HZ instead (machines without a microphone)
  snapshot CAMERA_ID          save one JPEG picture into the capture folder
  record CAMERA_ID            record --seconds N (default 5) into an MP4 file in the capture folder
  playback CAMERA_ID --from TIME --to TIME
                              search recordings ("YYYY-MM-DD HH:MM:SS"; as the playback page,
                              at most seven calendar days, never ending before the start:
                              "查询间隔不能大于7天！", "时间段不正确！" with code 1) and play them for
                              --seconds N (default 3), reporting the days and stretches found,
                              the play times, speed and state
      --seek POS              seek to "YYYY-MM-DD HH:MM:SS" first
      --faster N, --slower N  change the speed N steps
      --pause                 pause
      --type 0|1              all recordings (0, default) or alarm recordings only (1)
  export CAMERA_ID... --from TIME --to TIME
                              export the recordings from --from to --to ("YYYY-MM-DD HH:MM:SS") of
                              every named camera, all at once, into one MP4 file each (H.264, and
                              AAC for cameras with sound), named CAMERA_ID_FROM_TO.mp4
                              (YYYYMMDDhhmmss); plays at normal speed, so it takes about the range's
                              length; a file appears only when complete. Prints from, to, folder,
                              files (cameraId, file, bytes, seconds), failed (cameraId, error),
                              wallSeconds and realTimeMultiple (recording seconds written per
                              second). Codes: 1 the end not after the start, 7 the range not
                              recorded throughout, 14 the folder cannot be written
      --out DIR               the folder of the files (default: the capture folder)

Commands for devices on the local network (one JSON object on standard output as well):
  discover                    search the local network for --seconds N (default 2) with every
                              source: the platform's probe ("SEARCH * TARVOLE" to UDP 48000, answers
                              on UDP 48000 of every interface), ONVIF WS-Discovery (239.255.255.250:3702)
                              and the Hikvision device search (libsadp.so in HK/, two seconds); prints
                              the devices: source ("lan", "onvif", "lan+onvif", "hikvision"), address,
                              id, type, channel count, and name, hardware, service address and port
                              where known; a source that is not available says so. Needs no login
      --address A             probe this address instead of every interface's broadcast
                              (255.255.255.255)
      --port P                the probe's port (48000)
  register-vendor-device --ip IP --port PORT --user USER --password PASS --node-name NAME
                              register a Hikvision device: log into it through the device SDK
                              (libhcnetsdk.so in HK/) with USER / PASS, read its channels, ask the
                              platform for a node (request 98) and write the platform-access (EHome)
                              address, port and id it returns into the device; prints the result
                              code (1 registered, -1 device login or configuration read failed or
                              no SDK, -2 the platform refused or did not answer, -3 the device
                              refused the settings), the EHome values and the error text
      --mac SERIAL            the device's 9 serial-number characters (default: found by a
                              Hikvision device search for IP)
      --account NAME, --account-password PASS
                              the platform account (or MONITOR_USER, MONITOR_PASSWORD)
      --ehome-ip A --ehome-port P --ehome-id ID
                              write these values without asking the platform (no login)

Account options (of the commands that log in first):
  --user NAME        account name (or the environment variable MONITOR_USER)
  --password PASS    password (or MONITOR_PASSWORD)
  --remember         keep the password with the account in paramInfo.db, as the login
                     window's "记住密码" does
  --auto-login       also mark the account for automatic login by the desktop client
                     ("自动登录"; implies --remember)

The application folder (Config.ini, LockSetConfig.ini, paramInfo.db, Log/, the capture
folder) is $MONITOR_CLIENT_HOME, else the program's folder when it holds Config.ini, else
~/.config/monitor-client. Log lines go to standard error.

Exit codes: 0 success; 1 usage or configuration error; 2 no connection to the server
("连接服务器失败"); 3 login refused ("账号密码错误！"); 4 catalogue not loaded
("获取节点信息错误！"); 5 the camera could not be opened ("连接异常" or the server's
refusal); 6 nothing was decoded; 7 no such camera, no recordings found, or no such device;
8 the vendor library is not available (HK/ lacks it); 9 device login or configuration read
failed; 10 the platform refused the node or did not answer; 11 the device refused the
platform-access settings (the node exists: the EHome values are printed); 12 no
microphone: the sound server has no input that opens ("对讲失败，请确认是否有麦克风"); 13 the
camera refused the talk, did not answer, or is talking with another client; 14 the folder
cannot be made or written into.
)";

// Describes one command. main calls its members in a fixed order: check on the parsed options,
// then session.logIn() when logsInFirst is set, then run. The first of these that returns a code
// other than kExitOk ends the process with that code.
struct Command {
  // Gets the session after any login has succeeded. Its return value becomes the process exit code
  // unchanged.
  std::function<int(CliSession&)> run;
  // Only discover and register-vendor-device set this to false in the table below. For them main
  // skips session.logIn() and goes straight to run.
  bool logsInFirst = true;
  // Checks the options before anything is asked of a server (may be empty).
  std::function<int(const CliOptions&)> check = {};
};

// Looked up by the exact command word, so spelling and case must match. An entry such as
// {runLogin} uses the defaults: logsInFirst is true and check is empty. Only playback and export
// supply a check, so a bad time range is rejected before any server is contacted.
const std::map<std::string, Command> kCommands = {
    {"login", {runLogin}},
    {"live", {runLive}},
    {"snapshot", {runSnapshot}},
    {"record", {runRecord}},
    {"playback", {runPlayback, true, checkPlaybackOptions}},
    {"talk", {runTalk}},
    {"export", {runExport, true, checkExportOptions}},
    {"discover", {runDiscover, false}},
    {"register-vendor-device", {runRegisterVendorDevice, false}},
};

}  // namespace

// Returns the exit code of the first step that does not return kExitOk. The steps run in this
// order: parse, help, command lookup, option check, login, run.
int main(int argc, char** argv) {
  // Installed before the options are parsed, so it is already in place for every later step,
  // parsing included.
  installCrashHandler();
  // Declared outside the try so the parsed options stay in scope for the rest of main.
  CliOptions options;
  try {
    // Every name in this list appears with a value in the usage text. Flags such as --remember,
    // --presets and --help are not in the list. Only std::invalid_argument is caught here; any
    // other exception from parsing leaves main.
    options = parseCliOptions(argc, argv,
                              {"user", "password", "seconds", "ptz", "quality", "from", "to", "seek", "faster",
                               "slower", "type", "address", "port", "ip", "node-name", "mac", "account",
                               "account-password", "ehome-ip", "ehome-port", "ehome-id", "tone", "cruise-start",
                               "cruise-stop", "out"});
  } catch (const std::invalid_argument& error) {
    // The parser's message comes first, then a blank line, then the full usage, all on standard
    // error.
    std::cerr << error.what() << "\n\n" << kUsageText;
    // A malformed command line exits with the usage code before any session is built.
    return kExitUsage;
  }
  // This is tested before the command lookup. So "--help" wins over any command word, including a
  // missing or unknown one, and "help" itself needs no entry in kCommands.
  if (options.has("help") || options.command == "help") {
    // Help output goes to standard output, unlike the error paths, and the exit code is success.
    std::cout << kUsageText;
    return kExitOk;
  }
  // An empty command word also falls through to the end() branch below.
  const auto command = kCommands.find(options.command);
  if (command == kCommands.end()) {
    // The message tells an empty word ("no command given") apart from an unrecognised one, which
    // is echoed back.
    std::cerr << (options.command.empty() ? "no command given" : "unknown command: " + options.command) << "\n\n"
              << kUsageText;
    return kExitUsage;
  }
  // An empty std::function tests false, so commands without a check go straight on to the session.
  if (command->second.check) {
    // Runs before the CliSession exists, so a rejected option (for example export's code 14 for a
    // folder that cannot be written) returns without any connection being made.
    if (const int code = command->second.check(options); code != kExitOk) return code;
  }
  // Every command, whether it logs in or not, gets the same session built from the parsed options.
  CliSession session(options);
  if (command->second.logsInFirst) {
    // A failed login returns its own code, one of 2, 3 or 4 per the usage text, and run is never
    // called.
    if (const int code = session.logIn(); code != kExitOk) return code;
  }
  // By this point the options have passed their check and, where required, the login has
  // succeeded.
  return command->second.run(session);
}
