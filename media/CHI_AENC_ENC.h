#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Settings of a voice encoder: codec type (1 G.711 A-law, 2 G.711 µ-law,
// 4 G.726), sample rate, sample width, bit rate, and five fields this
// encoder does not read.
struct AencSettings {
  std::int32_t type = 1;
  std::int32_t sampleRate = 8000;
  std::int32_t sampleWidth = 16;
  std::int32_t bitRate = 64000;
  std::int32_t unused[5] = {2, 1, 0, 0, 0};
};

// Talk-back voice encoder over the voice codec library (libhivoice): one
// frame of 16-bit mono PCM in, the frame's payload out (its 4-byte header
// left off). One owner thread.
class CHI_AENC_ENC {
 public:
  static constexpr std::size_t kMaxPcmBytes = 7680;
  static constexpr std::size_t kFrameBufferBytes = 1024;

  CHI_AENC_ENC();
  virtual ~CHI_AENC_ENC();
  CHI_AENC_ENC(const CHI_AENC_ENC&) = delete;
  CHI_AENC_ENC& operator=(const CHI_AENC_ENC&) = delete;

  // Type 1: G.711 A-law (mode 1); type 2: µ-law (mode 2); type 4: G.726
  // packed most significant bit first, by bit rate 16000/24000/32000/40000
  // (modes 36 to 39). False for anything else or when the codec refuses.
  bool Init(const AencSettings* settings);
  // Encodes `length` bytes (1 to 7680) of PCM. True with `output` at the
  // frame's payload and `outputLength` its size; false, with `outputLength`
  // 0 when the codec failed, without calling the codec for bad arguments.
  bool Encode(const std::uint8_t* pcm, std::size_t length, const std::uint8_t*& output, std::size_t& outputLength);

  // The codec mode chosen by Init, 0 before.
  int mode() const { return mode_; }

 private:
  alignas(8) unsigned char g711State[24] = {};
  alignas(8) unsigned char g726State[128] = {};
  void* state = nullptr;
  std::unique_ptr<std::uint8_t[]> frameBuffer;
  int mode_ = 0;
};
