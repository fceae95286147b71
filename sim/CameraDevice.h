#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "sim/TalkDecoder.h"
#include "sim/TestPicture.h"

namespace sim {

// The state a simulated camera keeps whatever happens to the relay links:
// its pan-tilt-zoom position, clock, cruise and who talks to it.
struct CameraDevice {
  PtzView ptz;
  std::string clock;   // last "Time" set, "%Y-%m-%d %H:%M:%S"
  std::string cruise;  // id of the running cruise, empty when none
  int ptzCommands = 0;
  int refusedCommands = 0;
  std::uint64_t talkHolder = 0;  // relay link id holding the talk, 0 when free
  int talkIndex = 0;
  std::uint64_t openTalker = 0;  // link sending talk audio without a request (cameras without A-law)
  std::uint64_t talkFrames = 0;
  std::uint64_t talkBytes = 0;
  std::uint32_t talkFormat = 0;
  std::uint64_t talkRejected = 0;
  std::shared_ptr<TalkDecoder> talkSound = std::make_shared<TalkDecoder>();  // what the current talk said
  // When the last talk frames arrived (steady clock, microseconds: the same
  // clock for every process of the machine), oldest first; the newest is
  // frame number talkFrames.
  std::deque<std::int64_t> talkArrivals;
  void logTalkArrival(std::int64_t micros) {
    talkArrivals.push_back(micros);
    if (talkArrivals.size() > kTalkArrivalLogSize) talkArrivals.pop_front();
  }
  static constexpr std::size_t kTalkArrivalLogSize = 1024;
  // The PTZ (9) and cruise (13, 14) commands received, oldest first, at most
  // kSteeringLogSize: the kind and its "PTZCommand" or "cruiseId".
  struct Steering {
    int msgType = 0;
    std::string value;
    bool applied = false;
  };
  std::deque<Steering> steering;
  void logSteering(int msgType, std::string value, bool applied) {
    steering.push_back({msgType, std::move(value), applied});
    if (steering.size() > kSteeringLogSize) steering.pop_front();
  }
  static constexpr std::size_t kSteeringLogSize = 64;
};

// Moves the camera for one PTZ code ("1" up ... "10" iris close); false for
// an unknown code. Up and down tilt, left and right pan, 5/6 zoom in/out,
// 7/8 focus far/near, 9/10 iris open/close.
bool applyPtzCode(int code, PtzView& ptz);

// The playback speeds, slowest first; faster and slower step along them.
inline constexpr double kSpeeds[] = {0.0625, 0.125, 0.25, 0.5, 1, 2, 4, 8, 16};
inline constexpr int kNormalSpeed = 4;  // index of 1

}  // namespace sim
