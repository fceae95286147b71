#pragma once
#include <string>

// Where the program keeps its writable state (ini files, paramInfo.db, Log/,
// Capture/ ...) and where it finds its read-only resources (Skin/,
// checking.gif, HK/).

// The full path of the running executable.
std::string executablePath();
// The folder of the running executable, without a trailing "/".
std::string executableFolder();

// The application folder, in this order of preference:
//  1. $MONITOR_CLIENT_HOME (created when missing);
//  2. the executable's folder when it holds Config.ini (portable install);
//  3. $XDG_CONFIG_HOME/monitor-client (~/.config/monitor-client), created and
//     seeded with Config.ini and LockSetConfig.ini from the resource folder.
std::string resolveApplicationFolder();

// (The folder this process uses is AppContext::appFolder.)

// Read-only resources: beside the executable when it holds "Skin" (the build
// tree), else the installed data folder found from the executable's own
// folder (<prefix>/bin/../share/monitor-client): no environment variable and
// no fixed prefix, so a DESTDIR tree or an unpacked package works as well.
std::string resourceFolder();
