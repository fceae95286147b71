/*
 * Wraps the voice codec library's encoder. Init chooses one of two in-object codec states and a
 * mode from the settings and resets it. Encode needs a successful Init; it packs little-endian PCM
 * bytes into 16-bit samples and returns a view into the owned frame buffer past its 4-byte header,
 * valid until the next Encode.
 */
#include "media/CHI_AENC_ENC.h"

#include <hivoice.h>

CHI_AENC_ENC::CHI_AENC_ENC() : frameBuffer(new std::uint8_t[kFrameBufferBytes]()) {}

CHI_AENC_ENC::~CHI_AENC_ENC() = default;

bool CHI_AENC_ENC::Init(const AencSettings* settings) {
  if (!settings) return false;
  void* chosen = nullptr;
  int mode = 0;
  switch (settings->type) {
    case 1: chosen = g711State; mode = HI_VOICE_MODE_G711A; break;
    case 2: chosen = g711State; mode = HI_VOICE_MODE_G711U; break;
    case 4:
      chosen = g726State;
      switch (settings->bitRate) {
        case 16000: mode = HI_VOICE_MODE_G726_16_MSB; break;
        case 24000: mode = HI_VOICE_MODE_G726_24_MSB; break;
        case 32000: mode = HI_VOICE_MODE_G726_32_MSB; break;
        case 40000: mode = HI_VOICE_MODE_G726_40_MSB; break;
        default: return false;
      }
      break;
    default: return false;
  }
  // A refused reset clears state and mode_, so Encode fails until Init succeeds again.
  if (HI_VOICE_EncReset(chosen, static_cast<std::int16_t>(mode)) != HI_VOICE_OK) {
    state = nullptr;
    mode_ = 0;
    return false;
  }
  state = chosen;
  mode_ = mode;
  return true;
}

bool CHI_AENC_ENC::Encode(const std::uint8_t* pcm, std::size_t length, const std::uint8_t*& output,
                          std::size_t& outputLength) {
  if (!pcm || !state || length < 1 || length > kMaxPcmBytes) return false;
  // The PCM is 16-bit samples; copied so that an odd address is no concern.
  alignas(2) std::int16_t samples[kMaxPcmBytes / 2];
  const std::size_t count = length / 2;
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
  if (HI_VOICE_EncodeFrame(state, samples, frameBuffer.get(), static_cast<std::int16_t>(count)) != HI_VOICE_OK) {
    outputLength = 0;
    return false;
  }
  output = frameBuffer.get() + 4;
  // Header byte 2 counts 16-bit words: 80 there means 160 payload bytes.
  outputLength = 2 * static_cast<std::size_t>(frameBuffer[2]);
  return true;
}
