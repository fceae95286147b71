#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// What a camera heard from the operator during a talk: decodes the talk-back
// frames (G.711 A-law or AAC in ADTS form, through libavcodec) and keeps the
// last second of sound so that a test can ask for its strongest frequency
// and its level. Runs on the relay's thread only.
class TalkDecoder {
 public:
  TalkDecoder();
  ~TalkDecoder();
  TalkDecoder(const TalkDecoder&) = delete;
  TalkDecoder& operator=(const TalkDecoder&) = delete;

  // One frame's payload. A payload starting with an ADTS sync word is AAC,
  // anything else is taken as A-law when the camera speaks A-law (`alaw`),
  // else as AAC. The first frame fixes the codec until reset().
  void feed(const std::uint8_t* data, std::size_t size, bool alaw);
  void reset();

  struct Report {
    std::string codec;           // "G711A", "AAC", or empty before the first frame
    std::uint64_t decodedFrames = 0;
    std::uint64_t decodeErrors = 0;
    std::uint64_t samples = 0;   // decoded samples per channel
    int sampleRate = 0;
    int channels = 0;
    double dominantHz = 0;       // strongest frequency of the last second, 0 when silent
    double levelDbfs = -120;     // RMS of the last second against full scale
  };
  Report report() const;

 private:
  struct Codec;
  bool open(bool aac);
  void keep(const float* samples, int count);

  std::unique_ptr<Codec> codec_;
  std::string codecName_;
  std::uint64_t decodedFrames_ = 0;
  std::uint64_t decodeErrors_ = 0;
  std::uint64_t samples_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  std::vector<float> recent_;  // ring of the last second, first channel
  std::size_t recentNext_ = 0;
  bool recentFull_ = false;
};

// The strongest frequency of `samples` between `lowHz` and half the rate:
// a Goertzel scan in 5 Hz steps refined to a quarter hertz. 0 for silence.
double dominantFrequency(const std::vector<float>& samples, int sampleRate, double lowHz = 50);

}  // namespace sim
