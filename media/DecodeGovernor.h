#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/CBufferManage.h"
#include "media/OverloadPolicy.h"

class OThread;

// A live pane as the decode governor sees it: what it reports each turn and
// the switch it obeys. Called only from inside a governor's turn.
class IGovernedPane {
 public:
  struct Sample {
    std::int64_t area = 0;  // on-screen pixels; 0 when unknown
    bool exempt = false;    // must decode every picture (recording)
    CBufferManage::Lateness lateness;
  };
  virtual Sample TakeSample() = 0;
  virtual void SetKeyFramesOnly(bool on) = 0;

 protected:
  ~IGovernedPane() = default;
};

// Keeps the live panes of one program decodable when the processor cannot
// decode every picture: every half second it asks each pane how late its
// dispatch ran and lets OverloadPolicy pick the panes that decode key frames
// only, smallest first, and the ones that come back (given the processor's
// load since the last turn). Panes join when their
// pipeline is built and leave when it stops; once Leave returns the pane is
// never called again. The turns run on the governor's own thread
// ("decodeGovernor") between Start and Stop, or by calls to Turn (tests).
class DecodeGovernor {
 public:
  static constexpr int kTurnMs = 500;

  // How busy the processor was since the last call, in percent of all its
  // cores; empty when unknown.
  using LoadProbe = std::function<std::optional<int>()>;

  // Without a probe the governor reads the system's processor times.
  explicit DecodeGovernor(LoadProbe loadProbe = {});
  // Stops the thread.
  ~DecodeGovernor();
  DecodeGovernor(const DecodeGovernor&) = delete;
  DecodeGovernor& operator=(const DecodeGovernor&) = delete;

  std::uint64_t Join(IGovernedPane* pane);
  void Leave(std::uint64_t id);

  bool Start();
  void Stop();
  // One turn now.
  void Turn();

  // Panes joined now.
  std::size_t paneCount() const;
  // Panes now decoding key frames only.
  std::size_t degradedCount() const;

 private:
  struct Entry {
    IGovernedPane* pane = nullptr;
    bool keyFramesOnly = false;
  };

  mutable std::mutex lock_;  // guards everything below; held through a turn
  std::map<std::uint64_t, Entry> panes_;
  std::uint64_t nextId_ = 1;
  OverloadPolicy policy_;
  LoadProbe loadProbe_;
  std::vector<OverloadPolicy::Pane> samples_;  // kept to reuse its storage

  std::shared_ptr<OThread> thread_;
};
