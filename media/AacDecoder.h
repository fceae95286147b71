#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/AudioDecoding.h"

// One camera's AAC decoder (FAAD2) for ADTS frames. Created on the camera's
// first AAC frame and kept, whatever later frames announce, until the
// pipeline is rebuilt or stopped; used only on the camera's dispatch thread.
//
// Until a stream header is accepted, every frame is another attempt to set
// the decoder up, each on a fresh FAAD2 handle: FAAD2 may refuse a header
// after it has set part of the handle up, and it loses those allocations
// (about 13.6 KB) when the same handle is initialised again. So the handle of
// a refused attempt is closed at once. A camera whose headers are refused
// thus costs no memory, and a stream that turns valid later (a camera
// changing its encoder) still decodes, from a clean handle. Only the first
// refusal is logged, with what the header said.
//
// Output is always interleaved signed 16-bit PCM. FAAD2 turns a mono stream
// into two identical channels; a stream whose ADTS header says mono is
// handed on as mono again, so its PCM matches the frame's own format.
class AacDecoder final : public IAudioDecoder {
 public:
  // A decoder expecting AAC LC at `sampleRate` (the first frame's rate); null
  // when FAAD2 cannot make one (logged).
  static std::unique_ptr<AacDecoder> create(std::uint32_t sampleRate);
  ~AacDecoder() override;
  AacDecoder(const AacDecoder&) = delete;
  AacDecoder& operator=(const AacDecoder&) = delete;

  // Decodes every ADTS frame of one payload, handing each PCM block to
  // `sink`. False when the payload holds an undecodable frame (the first of a
  // run of such frames is logged; the rest of the payload is dropped); the
  // decoder stays usable for the next payload. The first frame decoded
  // yields no PCM (decoder delay). The frame's announced format is not read:
  // the stream's own headers rule.
  bool Decode(const std::uint8_t* payload, std::uint32_t length, const mc::media::AudioFormat& format,
              IPcmSink& sink) override;

  bool initialised() const { return initialised_; }
  std::uint32_t refusedHeaders() const { return refused_; }  // frames refused before the stream was set up
  std::uint32_t sampleRate() const { return sampleRate_; }  // as read from the stream header
  std::uint8_t channels() const { return channels_; }       // as FAAD2 reports it (mono reads as 2)

 private:
  struct HandleClose {
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, HandleClose>;

  AacDecoder(Handle handle, std::uint32_t configuredRate);
  // A handle configured for AAC LC at `rate`, or null (logged).
  static Handle openHandle(std::uint32_t rate);
  bool initialise(const std::uint8_t* payload, std::size_t length);
  void refuse(const char* what, const std::uint8_t* payload, std::size_t length);

  Handle handle_;  // null between refused attempts
  std::uint32_t configuredRate_;
  bool initialised_ = false;
  std::uint32_t refused_ = 0;
  std::uint32_t undecodable_ = 0;  // frames since the last one that decoded
  std::uint32_t sampleRate_ = 0;
  std::uint8_t channels_ = 0;
  std::vector<std::int16_t> mono_;  // folded output of mono streams
};
