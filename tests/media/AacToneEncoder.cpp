/*
 * Encodes interleaved 16-bit PCM to AAC LC with libavcodec and wraps each packet in a 7-byte ADTS
 * header, giving test input for AAC decoders. encodeAdts converts samples to planar float and
 * sends them in chunks of the opened encoder's frame size. After every send it drains the ready
 * packets through adtsFrame. A final flush collects the packets the encoder still holds.
 */
#include "tests/media/AacToneEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "av/LibavHandles.h"

namespace mc::test {
namespace {

// Returns the rate's position in the ADTS sampling frequency table, e.g. 16000 gives 8; any rate
// not listed, such as 11000, throws.
int samplingIndex(std::uint32_t rate) {
  constexpr std::array<std::uint32_t, 13> rates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
  const auto it = std::find(rates.begin(), rates.end(), rate);
  if (it == rates.end()) throw std::invalid_argument("no ADTS sampling index for " + std::to_string(rate));
  return static_cast<int>(it - rates.begin());
}

// The 13-bit frame length includes the header and is spread over bytes 3 to 5. For example, a
// 371-byte packet gives length 378: byte 3 adds 378 >> 11 = 0, byte 4 holds (378 >> 3) & 0xFF =
// 47, and byte 5 starts with (378 & 7) << 5 = 64.
std::vector<std::uint8_t> adtsFrame(const AVPacket& packet, std::uint32_t rate, int channels) {
  const std::size_t length = 7 + static_cast<std::size_t>(packet.size);
  const int profile = 1;  // AAC LC (object type 2) minus one
  std::vector<std::uint8_t> frame(length);
  frame[0] = 0xFF;
  frame[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  // The channel count is split: its top bit ends this byte and its low two bits open byte 3, so
  // mono puts 0 here and 64 into byte 3.
  frame[2] = static_cast<std::uint8_t>((profile << 6) | (samplingIndex(rate) << 2) | (channels >> 2));
  frame[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | (length >> 11));
  frame[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
  frame[5] = static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F);
  frame[6] = 0xFC;
  std::copy_n(packet.data, packet.size, frame.begin() + 7);
  return frame;
}

// Turns a negative libav return code into an exception naming the call; zero and positive results
// pass.
void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(std::string(what) + ": " + mc::av::errorText(result));
}

}  // namespace

std::vector<std::vector<std::uint8_t>> encodeAdts(std::span<const std::int16_t> interleaved, std::uint32_t sampleRate,
                                                  int channels, long bitRate) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) throw std::runtime_error("no AAC encoder");
  mc::av::CodecContextPtr context(avcodec_alloc_context3(codec));
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = static_cast<int>(sampleRate);
  av_channel_layout_default(&context->ch_layout, channels);
  context->bit_rate = bitRate;
  context->profile = FF_PROFILE_AAC_LOW;
  check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");

  mc::av::FramePtr frame(av_frame_alloc());
  mc::av::PacketPtr packet(av_packet_alloc());
  std::vector<std::vector<std::uint8_t>> frames;
  // EAGAIN means the encoder wants more input and EOF means it is flushed. Draining after each
  // send keeps avcodec_send_frame from refusing input while output waits.
  auto drain = [&] {
    for (;;) {
      const int result = avcodec_receive_packet(context.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      check(result, "avcodec_receive_packet");
      frames.push_back(adtsFrame(*packet, sampleRate, channels));
      av_packet_unref(packet.get());
    }
  };

  // The last chunk may be short: 16000 mono samples in chunks of 1024 end with 640. Values that do
  // not fill a whole sample frame are dropped by the division.
  const std::size_t perFrame = static_cast<std::size_t>(context->frame_size);
  const std::size_t total = interleaved.size() / static_cast<std::size_t>(channels);
  for (std::size_t start = 0; start < total; start += perFrame) {
    const std::size_t count = std::min(perFrame, total - start);
    frame->nb_samples = static_cast<int>(count);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = static_cast<int>(sampleRate);
    // These fields are set again for every chunk because av_frame_unref below resets the frame,
    // and av_frame_get_buffer sizes its planes from them.
    check(av_channel_layout_copy(&frame->ch_layout, &context->ch_layout), "av_channel_layout_copy");
    check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
    for (int c = 0; c < channels; ++c) {
      // Deinterleaves channel c and scales into [-1, 1): -32768 becomes -1.0 and 16384 becomes
      // 0.5.
      auto* plane = reinterpret_cast<float*>(frame->data[c]);
      for (std::size_t i = 0; i < count; ++i)
        plane[i] = interleaved[(start + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0f;
    }
    check(avcodec_send_frame(context.get(), frame.get()), "avcodec_send_frame");
    av_frame_unref(frame.get());
    drain();
  }
  // A null frame starts draining, so this last drain runs until AVERROR_EOF.
  check(avcodec_send_frame(context.get(), nullptr), "flush");
  drain();
  return frames;
}

}  // namespace mc::test
