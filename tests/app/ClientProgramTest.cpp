// monitor-client as the operator runs it: a child process on a private Xvfb
// against platform-sim, watched through its windows' titles and steered with
// xdotool (key presses through the X server, as from a keyboard).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AppContext.h"
#include "core/Autostart.h"
#include "store/Accounts.h"
#include "store/LocalDb.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kCatalogue = R"({
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Yard", "type": 9, "online": true,
             "cameras": [{"id": "cam-gate", "name": "Gate", "online": true}]}]
})";

// Runs a command and returns its standard output.
std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

class ClientProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.ready()) << xvfb.error();
    std::ofstream(home.path() + "/Config.ini") << "[Server]\nIP=127.0.0.1\nPORT=" << sim.dispatcher().port << "\n";
    std::ofstream(home.path() + "/LockSetConfig.ini") << "[Client]\nVersion=1.0.0\n";
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The account as a login with both check boxes ticked leaves it.
  void rememberForAutomaticLogin(const std::string& name, const std::string& password) {
    CLocalDb db;
    ASSERT_TRUE(db.Open(home.path() + "/paramInfo.db"));
    mc::LoginUser user{name, "u1", password, true, true};
    ASSERT_TRUE(mc::saveLoginUser(db, user, ""));
  }

  // The environment of a client on the private display: the application
  // folder named by MONITOR_CLIENT_HOME, or, with `configHome`, found as an
  // installed client finds it (XDG_CONFIG_HOME, no MONITOR_CLIENT_HOME).
  std::vector<std::string> clientEnvironment(const std::string& configHome = {}) const {
    const std::string display = "DISPLAY=" + xvfb.displayName();
    const std::string folder =
        configHome.empty() ? "MONITOR_CLIENT_HOME=" + home.path() : "XDG_CONFIG_HOME=" + configHome;
    // Qt's xcb platform trips the strict string checks (see tests/ui); the
    // leak check belongs to the in-process window tests.
    std::vector<std::string> variables{display, folder, "QT_QPA_PLATFORM=xcb",
                                       "ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) && entry.rfind("ASAN_OPTIONS=", 0) && entry.rfind("QT_QPA_PLATFORM=", 0) &&
          entry.rfind("MONITOR_CLIENT_HOME=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0) &&
          entry.rfind("XDG_CONFIG_HOME=", 0))
        variables.push_back(entry);
    }
    return variables;
  }

  void startClient(const std::string& program = MC_CLIENT_PATH, const std::string& configHome = {}) {
    std::vector<std::string> variables = clientEnvironment(configHome);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // On a loaded machine the X server has been seen refusing a new client's
    // first connection ("could not connect to display"): a client that ends
    // within its first two seconds, before any window, is started once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
      int status = 0;
      bool ended = false;
      for (auto end = std::chrono::steady_clock::now() + 2s; !ended && std::chrono::steady_clock::now() < end;) {
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(50ms);
      }
      if (!ended) return;
      pid_ = -1;
      std::fprintf(stderr, "monitor-client ended at start (status %d); display answers: %s\n", status,
                   x11("xdpyinfo >/dev/null && echo yes || echo no").c_str());
    }
    FAIL() << "monitor-client does not start\n" << xvfb.log();
  }

  // An X client command line run against the private display; its output.
  std::string x11(const std::string& command) {
    return capture("DISPLAY=" + xvfb.displayName() + " " + command + " 2>/dev/null");
  }
  std::string xdotool(const std::string& arguments) { return x11("xdotool " + arguments); }
  // The X window id of the client's visible top-level window with this
  // title; empty when there is none. Titles are compared in _NET_WM_NAME
  // (UTF-8): xdotool's own name search reads WM_NAME, which holds Chinese
  // titles in another encoding.
  std::string windowNamed(const std::string& title) {
    const std::string wanted = "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n";
    std::istringstream ids(xdotool("search --onlyvisible --classname '^monitor-client$'"));
    for (std::string id; std::getline(ids, id);)
      if (!id.empty() && x11("xprop -id " + id + " _NET_WM_NAME") == wanted)
        return id;
    return {};
  }
  bool waitForWindow(const std::string& title, std::chrono::seconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (!windowNamed(title).empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Ends the client with SIGTERM and returns its exit status (-1 when it did
  // not end in time).
  int terminate(std::chrono::seconds limit = 30s) {
    ::kill(pid_, SIGTERM);
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  mc::test::XvfbServer xvfb{1280, 1024};
  mc::test::SimProcess sim{kCatalogue};
  mc::test::TempFolder home;
  pid_t pid_ = -1;
};

}  // namespace

TEST_F(ClientProgram, AutomaticLoginOpensTheMainWindowAndATerminationShutsDownInOrder) {
  rememberForAutomaticLogin("alice", "secret");
  startClient();
  ASSERT_TRUE(waitForWindow("登录", 60s)) << "the login window comes first\n" << xvfb.log();
  ASSERT_TRUE(waitForWindow("监控浏览端", 60s)) << "then, after the automatic login, the main window";
  EXPECT_TRUE(windowNamed("登录").empty()) << "the login window is gone";
  const int status = terminate();
  ASSERT_NE(status, -1) << "the client ends on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ClientProgram, AFailedStartUpBringsTheLoginWindowBackWithoutAnotherAutomaticLogin) {
  rememberForAutomaticLogin("alice", "not-the-password");
  startClient();
  ASSERT_TRUE(waitForWindow("CPopMessageBox", 60s)) << "the start-up window reports the refused login\n" << xvfb.log();
  const std::string box = windowNamed("CPopMessageBox");
  xdotool("windowfocus --sync " + box);
  xdotool("key --clearmodifiers Return");
  ASSERT_TRUE(waitForWindow("登录", 30s)) << "the login window comes back";
  // Automatic login happens only on the first showing: the window stays.
  std::this_thread::sleep_for(5s);
  EXPECT_FALSE(windowNamed("登录").empty());
  EXPECT_TRUE(windowNamed("CWelcomeDlg").empty());
  EXPECT_TRUE(windowNamed("监控浏览端").empty());
  const int status = terminate();
  ASSERT_NE(status, -1);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The local store is a cache: a damaged one is moved aside and the client
// starts as after a first installation, instead of stopping at the
// configuration message.
TEST_F(ClientProgram, ADamagedLocalStoreIsMovedAsideAndTheLoginWindowOpens) {
  rememberForAutomaticLogin("alice", "secret");
  const std::string store = home.path() + "/paramInfo.db";
  std::filesystem::resize_file(store, std::filesystem::file_size(store) / 2);
  std::filesystem::remove(store + "-wal");
  std::filesystem::remove(store + "-shm");
  // Half a page of the header garbled as well: SQLite reads no database.
  {
    std::fstream file(store, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file << std::string(50, 'x');
  }
  startClient();
  ASSERT_TRUE(waitForWindow("登录", 60s)) << "the login window opens\n" << xvfb.log();
  EXPECT_TRUE(windowNamed("CPopMessageBox").empty()) << "no configuration message";
  EXPECT_TRUE(std::filesystem::exists(store + kDamagedSuffix));
  // The remembered account went with the damaged file: no automatic login.
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(windowNamed("监控浏览端").empty());
  const int status = terminate();
  ASSERT_NE(status, -1);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// The build installed into a DESTDIR tree under /usr, as a package would put it.
class InstalledClient : public ClientProgram {
 protected:
  void SetUp() override {
    ClientProgram::SetUp();
    const std::string command = "DESTDIR='" + dest.path() + "' cmake --install '" MC_BUILD_DIR "' --prefix /usr 2>&1";
    const std::string output = capture(command + "; echo status=$?");
    ASSERT_NE(output.find("status=0"), std::string::npos) << output;
  }
  std::string usr(const std::string& path) const { return dest.path() + "/usr/" + path; }
  static bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
  static std::string read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static bool have(const char* tool) { return capture(std::string("command -v ") + tool).size() > 0; }

  mc::test::TempFolder dest;
  mc::test::TempFolder config;  // the user's XDG_CONFIG_HOME
};

const char* const kAppId = "com.merivantoksali.MonitorClient";

}  // namespace

TEST_F(InstalledClient, TheTreeHoldsProgramsResourcesDesktopFilesAndTheVoiceLibrary) {
  const std::string lib = MC_INSTALL_LIBDIR;
  const std::string id = kAppId;
  std::vector<std::string> expected = {
      "bin/monitor-client", "bin/monitor-cli", "bin/UpdateManage",
      "share/monitor-client/Skin/LoginWnd.xml", "share/monitor-client/Skin/MainWnd.xml",
      "share/monitor-client/Skin/SetMain.xml", "share/monitor-client/Skin/style.qss",
      "share/monitor-client/Skin/common/logo_small.png", "share/monitor-client/checking.gif",
      "share/monitor-client/Config.ini", "share/monitor-client/LockSetConfig.ini",
      "share/applications/" + id + ".desktop", "share/metainfo/" + id + ".metainfo.xml",
      "include/hivoice.h", lib + "/libhivoice.so.1", lib + "/pkgconfig/hivoice.pc"};
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    expected.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/" + id + ".png");
  for (const std::string& path : expected) EXPECT_TRUE(exists(usr(path))) << path;
  for (const char* absent : {"bin/platform-sim", "bin/lan-device-sim", "bin/test_core", "bin/Skin"})
    EXPECT_FALSE(exists(usr(absent))) << absent << " is not installed";
  EXPECT_NE(read(usr("share/monitor-client/LockSetConfig.ini")).find("Version=1.0.0"), std::string::npos);

  if (have("desktop-file-validate")) {
    const std::string result =
        capture("desktop-file-validate '" + usr("share/applications/" + id + ".desktop") + "' 2>&1; echo status=$?");
    EXPECT_EQ(result, "status=0\n");
  }
  if (have("appstreamcli")) {
    const std::string result = capture("appstreamcli validate --no-net '" +
                                       usr("share/metainfo/" + id + ".metainfo.xml") + "' 2>&1; echo status=$?");
    EXPECT_NE(result.find("status=0"), std::string::npos) << result;
  }
  // The voice library builds a program through pkg-config from the tree.
  const std::string flags = capture("PKG_CONFIG_PATH='" + usr(lib + "/pkgconfig") +
                                    "' pkg-config --cflags --libs hivoice 2>&1; echo status=$?");
  const auto include = flags.find("-I");
  ASSERT_NE(include, std::string::npos) << flags;
  const std::string includeDir = flags.substr(include + 2, flags.find(' ', include) - include - 2);
  std::error_code error;
  EXPECT_TRUE(std::filesystem::equivalent(includeDir, usr("include"), error)) << flags;
  EXPECT_NE(flags.find("-lhivoice"), std::string::npos) << flags;

  // The installed monitor-cli runs from the tree.
  const std::string help = capture("ASAN_OPTIONS=detect_leaks=0 '" + usr("bin/monitor-cli") + "' --help; echo status=$?");
  EXPECT_NE(help.find("status=0"), std::string::npos) << help;
  EXPECT_NE(help.find("login"), std::string::npos) << help;
}

TEST_F(InstalledClient, StartedFromItsAutostartEntryItFindsItsSkinAndSeedsTheUserFolder) {
  if (!have("gio")) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed: the autostart entry cannot be launched";
  // The entry the settings window writes, for the installed program.
  const mc::AutostartFolders folders{config.path() + "/autostart", {}};
  std::string error;
  ASSERT_TRUE(mc::writeAutostart(folders, true, usr("bin/monitor-client"), error)) << error;
  const std::string entry = folders.user + "/MERIVANTOKSALIRUN.desktop";
  // Launched as a desktop session launches it, with no MONITOR_CLIENT_HOME
  // and nothing that points at the tree.
  std::string environment;
  for (const std::string& variable : clientEnvironment(config.path())) environment += "'" + variable + "' ";
  // (Its output goes to a file: the client inherits it and keeps it open.)
  const std::string log = config.path() + "/gio.log";
  const std::string launched =
      capture("env -i " + environment + " timeout 30 gio launch '" + entry + "' >'" + log + "' 2>&1; echo status=$?");
  ASSERT_NE(launched.find("status=0"), std::string::npos) << launched << read(log);
  // The login window with its skin: the layout from share/monitor-client.
  ASSERT_TRUE(waitForWindow("登录", 60s)) << "the installed client shows its login window\n" << xvfb.log();
  const std::string window = windowNamed("登录");
  // gio's child, not ours: ended by its id once looked at.
  const pid_t launchedPid = std::stoi(xdotool("getwindowpid " + window));
  EXPECT_EQ(x11("xwininfo -id " + window + " | grep -E 'Width|Height'"), "  Width: 900\n  Height: 600\n");

  // The first start made the user's folder from the installed examples.
  const std::string folder = config.path() + "/monitor-client";
  EXPECT_EQ(read(folder + "/Config.ini"), read(usr("share/monitor-client/Config.ini")));
  EXPECT_NE(read(folder + "/LockSetConfig.ini").find("Version=1.0.0"), std::string::npos);
  ::kill(launchedPid, SIGTERM);
  for (auto end = std::chrono::steady_clock::now() + 30s;
       !windowNamed("登录").empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(windowNamed("登录").empty()) << "the client ends on SIGTERM";
  // Still running after all (its id not taken by another program since): stopped.
  char exe[4096] = {};
  const std::string link = "/proc/" + std::to_string(launchedPid) + "/exe";
  if (::readlink(link.c_str(), exe, sizeof exe - 1) > 0 && std::string(exe) == usr("bin/monitor-client"))
    ::kill(launchedPid, SIGKILL);

  // Pointed at platform-sim, the installed command-line client remembers the
  // account and the installed client logs in with it and shows the main window.
  std::ofstream(folder + "/Config.ini") << "[Server]\nIP=127.0.0.1\nPORT=" << sim.dispatcher().port << "\n";
  const std::string login = capture("env -u MONITOR_CLIENT_HOME XDG_CONFIG_HOME='" + config.path() + "' ASAN_OPTIONS=detect_leaks=0 '" +
                                    usr("bin/monitor-cli") + "' login --user alice --password secret --auto-login; echo status=$?");
  ASSERT_NE(login.find("status=0"), std::string::npos) << login;
  EXPECT_TRUE(exists(folder + "/paramInfo.db"));
  startClient(usr("bin/monitor-client"), config.path());
  ASSERT_TRUE(waitForWindow("监控浏览端", 90s)) << "the installed client logs in and shows the main window\n" << xvfb.log();
  EXPECT_EQ(terminate(), 0);
}
