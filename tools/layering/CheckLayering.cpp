// mc_check_layering LAYERING_FILE
//
// Checks the layering of the build against the source tree. The layering
// file is written by CMake at configure time (cmake/Layering.cmake): the
// layers, the library each folder builds (its home), and for every target its
// sources and what it links. Two rules:
//
//  1. A file includes only headers of the libraries its target may use: the
//     target itself and what it links, following the dependencies that pass
//     on their include path (PUBLIC and INTERFACE ones). A header belongs to
//     the library whose folder holds it (the deepest one). Files compiled into
//     a target are checked against that target; the other files of a
//     library's folder (headers, mostly) against that library. A library may
//     include no header that belongs to no library; a program or test may, and
//     what such a header includes is checked against the program or test.
//  2. A library links only libraries of lower layers, and libraries below the
//     first layer of the windows link no Qt, not even through others.
//
// Prints every violation with the file and line, and exits with 1 when there
// is one.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Target {
  std::string name;
  std::string type;
  std::vector<std::string> links;       // LINK_LIBRARIES, as written
  std::vector<std::string> interface;   // INTERFACE_LINK_LIBRARIES, as written
  std::vector<fs::path> sources;        // inside the source tree
};

struct Home {
  std::string library;
  std::string folder;  // relative to the source root, "/"-separated
  int rank = 0;
};

struct Layering {
  fs::path root;
  std::vector<std::string> layerNames;   // by rank
  std::map<std::string, Target> targets;
  std::vector<Home> homes;               // deepest folders first
  std::vector<fs::path> includeRoots;    // the source root, then extra roots
  int firstQtLayer = -1;                 // -1: no Qt rule
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::optional<Layering> readLayering(const fs::path& file) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << "layering: cannot read " << file << '\n';
    return std::nullopt;
  }
  Layering layering;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = splitTabs(line);
    if (f.empty()) continue;
    const std::string& kind = f[0];
    if (kind == "root" && f.size() == 2) {
      layering.root = f[1];
    } else if (kind == "layer" && f.size() == 3) {
      const auto rank = static_cast<std::size_t>(std::stoi(f[1]));
      if (layering.layerNames.size() <= rank) layering.layerNames.resize(rank + 1);
      layering.layerNames[rank] = f[2];
    } else if (kind == "home" && f.size() == 4) {
      layering.homes.push_back({f[1], f[2], std::stoi(f[3])});
    } else if (kind == "qtfrom" && f.size() == 2) {
      layering.firstQtLayer = std::stoi(f[1]);
    } else if (kind == "incdir" && f.size() == 2) {
      layering.includeRoots.emplace_back(f[1]);
    } else if (kind == "target" && f.size() == 3) {
      layering.targets[f[1]] = Target{f[1], f[2], {}, {}, {}};
    } else if ((kind == "link" || kind == "iface" || kind == "source") && f.size() == 3) {
      auto found = layering.targets.find(f[1]);
      if (found == layering.targets.end()) continue;
      if (kind == "link") found->second.links.push_back(f[2]);
      else if (kind == "iface") found->second.interface.push_back(f[2]);
      else found->second.sources.emplace_back(f[2]);
    }
  }
  if (layering.root.empty()) {
    std::cerr << "layering: " << file << " names no source root\n";
    return std::nullopt;
  }
  layering.includeRoots.insert(layering.includeRoots.begin(), layering.root);
  std::sort(layering.homes.begin(), layering.homes.end(),
            [](const Home& a, const Home& b) { return a.folder.size() > b.folder.size(); });
  return layering;
}

// A dependency as written in LINK_LIBRARIES: a target name, or a generator
// expression around one. $<LINK_ONLY:x> links x without its include path.
struct Dependency {
  std::string name;
  bool includes = true;
};

Dependency parseDependency(std::string item) {
  Dependency dependency;
  const std::string linkOnly = "$<LINK_ONLY:";
  if (item.rfind(linkOnly, 0) == 0 && item.back() == '>') {
    dependency.includes = false;
    item = item.substr(linkOnly.size(), item.size() - linkOnly.size() - 1);
  }
  dependency.name = item;
  return dependency;
}

class Checker {
 public:
  explicit Checker(Layering layering) : layering_(std::move(layering)) {
    for (const Home& home : layering_.homes) homeOf_[home.library] = &home;
  }

  int run() {
    checkLayers();
    checkIncludes();
    for (const std::string& problem : problems_) std::cout << "layering: " << problem << '\n';
    if (!problems_.empty()) {
      std::cout << "layering: " << problems_.size() << " violation(s); the layers are listed by mc_layers in "
                << "CMakeLists.txt, described in docs/ARCHITECTURE.md\n";
      return 1;
    }
    std::cout << "layering: " << layering_.homes.size() << " libraries in " << layering_.layerNames.size()
              << " layers, " << layering_.targets.size() << " targets, " << includesChecked_
              << " includes in " << filesChecked_.size() << " files checked; no violation\n";
    return 0;
  }

 private:
  // Rule 2: every library a library links lies in a lower layer; below the
  // windows, nothing linked is Qt.
  void checkLayers() {
    for (const Home& home : layering_.homes) {
      if (layering_.firstQtLayer >= 0 && home.rank < layering_.firstQtLayer) {
        if (const std::optional<std::string> qt = qtLinkedBy(home.library))
          problems_.push_back("library " + home.library + " (" + home.folder + "/, layer " + layerName(home.rank) +
                              ") links " + *qt + ": only the windows' layers link Qt");
      }
      const auto target = layering_.targets.find(home.library);
      if (target == layering_.targets.end()) continue;
      std::vector<std::string> items = target->second.links;
      if (target->second.type == "INTERFACE_LIBRARY") items = target->second.interface;
      for (const std::string& item : items) {
        const Dependency dependency = parseDependency(item);
        if (!layering_.targets.count(dependency.name)) continue;  // not ours
        const auto depHome = homeOf_.find(dependency.name);
        if (depHome == homeOf_.end()) {
          problems_.push_back("library " + home.library + " (" + home.folder + "/) links " + dependency.name +
                              ", which is no library of the layers");
          continue;
        }
        if (depHome->second->rank >= home.rank) {
          problems_.push_back("library " + home.library + " (" + home.folder + "/, layer " + layerName(home.rank) +
                              ") depends on " + dependency.name + " (" + depHome->second->folder + "/, layer " +
                              layerName(depHome->second->rank) +
                              "): a library may depend only on libraries of lower layers");
        }
      }
    }
  }

  // A Qt library `library` links, directly or through libraries of ours.
  std::optional<std::string> qtLinkedBy(const std::string& library) const {
    std::set<std::string> seen;
    std::vector<std::string> todo{library};
    while (!todo.empty()) {
      const std::string name = todo.back();
      todo.pop_back();
      if (!seen.insert(name).second) continue;
      const auto target = layering_.targets.find(name);
      if (target == layering_.targets.end()) continue;
      for (const auto* items : {&target->second.links, &target->second.interface}) {
        for (const std::string& item : *items) {
          const std::string dependency = parseDependency(item).name;
          if (dependency.rfind("Qt", 0) == 0 && dependency.find("::") != std::string::npos) return dependency;
          todo.push_back(dependency);
        }
      }
    }
    return std::nullopt;
  }

  // Rule 1.
  void checkIncludes() {
    std::set<fs::path> compiled;
    for (const auto& [name, target] : layering_.targets) {
      for (const fs::path& source : target.sources) {
        compiled.insert(source);
        checkFile(source, target.name);
      }
    }
    // The files of a library's folder that no target compiles: headers.
    for (const Home& home : layering_.homes) {
      const fs::path folder = layering_.root / home.folder;
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || !isCode(entry.path())) continue;
        const fs::path file = fs::weakly_canonical(entry.path());
        if (compiled.count(file)) continue;
        const Home* owner = ownerOf(file);
        if (owner && owner->library == home.library) checkFile(file, home.library);
      }
    }
  }

  static bool isCode(const fs::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c";
  }

  std::string layerName(int rank) const {
    return rank >= 0 && static_cast<std::size_t>(rank) < layering_.layerNames.size() ? layering_.layerNames[rank]
                                                                                     : std::to_string(rank);
  }

  std::string relative(const fs::path& file) const {
    return fs::relative(file, layering_.root).generic_string();
  }

  // The library whose folder holds `file` (the deepest), or null.
  const Home* ownerOf(const fs::path& file) const {
    const std::string path = relative(file);
    for (const Home& home : layering_.homes) {
      if (path.size() > home.folder.size() && path.compare(0, home.folder.size(), home.folder) == 0 &&
          path[home.folder.size()] == '/')
        return &home;
    }
    return nullptr;
  }

  // The target and every library it may include headers of.
  const std::set<std::string>& visibleTo(const std::string& targetName) {
    auto cached = visible_.find(targetName);
    if (cached != visible_.end()) return cached->second;
    std::set<std::string> visible{targetName};
    const auto target = layering_.targets.find(targetName);
    if (target != layering_.targets.end()) {
      for (const std::string& item : target->second.links) addInterface(parseDependency(item), visible);
      for (const std::string& item : target->second.interface) addInterface(parseDependency(item), visible);
    }
    return visible_[targetName] = std::move(visible);
  }

  void addInterface(const Dependency& dependency, std::set<std::string>& visible) const {
    if (!dependency.includes || !layering_.targets.count(dependency.name)) return;
    if (!visible.insert(dependency.name).second) return;
    for (const std::string& item : layering_.targets.at(dependency.name).interface)
      addInterface(parseDependency(item), visible);
  }

  // Where a quoted include names a file of the tree: beside the including
  // file, else below an include root.
  std::optional<fs::path> resolve(const fs::path& includer, const std::string& name) const {
    std::vector<fs::path> candidates{includer.parent_path() / name};
    for (const fs::path& root : layering_.includeRoots) candidates.push_back(root / name);
    for (const fs::path& candidate : candidates) {
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) {
        const fs::path file = fs::weakly_canonical(candidate);
        if (relative(file).rfind("..", 0) != 0) return file;
      }
    }
    return std::nullopt;
  }

  void checkFile(const fs::path& file, const std::string& targetName) {
    if (!checked_.insert({file, targetName}).second) return;
    filesChecked_.insert(file);
    std::ifstream in(file);
    if (!in) return;
    const std::set<std::string>& visible = visibleTo(targetName);
    const bool targetIsLibrary = homeOf_.count(targetName) > 0;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
      ++lineNumber;
      const std::optional<std::string> name = quotedInclude(line);
      if (!name) continue;
      const std::optional<fs::path> header = resolve(file, *name);
      if (!header) continue;  // a system or third-party header
      ++includesChecked_;
      const Home* owner = ownerOf(*header);
      const std::string where = relative(file) + ":" + std::to_string(lineNumber);
      if (!owner) {
        if (targetIsLibrary) {
          problems_.push_back(where + ": library " + targetName + " includes \"" + *name +
                              "\", which belongs to no library");
        } else {
          checkFile(*header, targetName);
        }
        continue;
      }
      if (visible.count(owner->library)) continue;
      std::string links;
      for (const std::string& library : visible)
        if (library != targetName && homeOf_.count(library)) links += " " + library;
      problems_.push_back(where + ": includes \"" + *name + "\" of library " + owner->library + ", but " +
                          targetName + " does not depend on " + owner->library + " (it may use:" +
                          (links.empty() ? std::string(" nothing") : links) + ")");
    }
  }

  // The name inside `#include "name"`, when the line is one.
  static std::optional<std::string> quotedInclude(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') return std::nullopt;
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(at + 1, end - at - 1);
  }

  Layering layering_;
  std::map<std::string, const Home*> homeOf_;
  std::map<std::string, std::set<std::string>> visible_;
  std::set<std::pair<fs::path, std::string>> checked_;
  std::set<fs::path> filesChecked_;
  std::size_t includesChecked_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mc_check_layering LAYERING_FILE\n";
    return 2;
  }
  std::optional<Layering> layering = readLayering(argv[1]);
  if (!layering) return 2;
  return Checker(std::move(*layering)).run();
}
