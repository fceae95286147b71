/*
 * Builds a simulated camera's audio loop, a repeatable list of encoded frames of a steady sine
 * tone: AAC wrapped in ADTS headers through libavcodec, or G.711 A-law coded here. makeAudioLoop
 * picks the builder from the spec's codec and gives an empty loop for none. The AAC and A-law
 * loops record the tone they actually hold, the samples per frame and the format word for frame
 * headers. The AAC loop spans whole 1024-sample frames holding whole tone periods, so it repeats
 * without a seam.
 */
#include "sim/AudioEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <cmath>
#include <memory>
#include <string>

#include "av/LibavHandles.h"
#include "sim/VideoEncoder.h"

namespace sim {
namespace {

// The sample rate's position in the table is the ADTS rate field; an unlisted rate gets index 11,
// the slot of 8000.
int adtsRateIndex(int sampleRate) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == sampleRate) return i;
  return 11;
}

constexpr double kPi = 3.14159265358979323846;

AudioLoop aacLoop(const AudioSpec& spec) {
  AudioLoop loop;
  loop.spec = spec;
  loop.samplesPerFrame = 1024;
  const int frames = (spec.sampleRate + 1023) / 1024;  // about one second
  const int loopSamples = frames * 1024;
  // The tone is rounded to a whole number of cycles in the loop, at least one: 44100 Hz gives 44
  // frames (45056 samples), and a 1000 Hz tone becomes 1022 cycles, about 1000.3 Hz.
  const long cycles = std::max(1L, std::lround(static_cast<double>(spec.toneHz) * loopSamples / spec.sampleRate));
  loop.toneHz = static_cast<double>(cycles) * spec.sampleRate / loopSamples;

  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) throw EncoderError("libavcodec has no aac encoder");
  mc::av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) throw EncoderError("aac: out of memory");
  ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ctx->sample_rate = spec.sampleRate;
  av_channel_layout_default(&ctx->ch_layout, spec.channels);
  ctx->bit_rate = static_cast<std::int64_t>(spec.bitrateKbps) * 1000;
  ctx->profile = FF_PROFILE_AAC_LOW;
  if (const int rc = avcodec_open2(ctx.get(), codec, nullptr); rc < 0)
    throw EncoderError("aac: cannot open the encoder: " + mc::av::errorText(rc));

  mc::av::FramePtr frame(av_frame_alloc());
  mc::av::PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) throw EncoderError("aac: out of memory");
  frame->nb_samples = ctx->frame_size;
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = spec.sampleRate;
  av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
  if (const int rc = av_frame_get_buffer(frame.get(), 0); rc < 0)
    throw EncoderError("aac: no frame buffer: " + mc::av::errorText(rc));

  std::vector<std::vector<std::uint8_t>> packets;
  // Takes every packet the encoder has ready and puts a 7-byte ADTS header in front; EAGAIN (needs
  // more input) and EOF (flushed) both end the round, other errors throw.
  auto drain = [&] {
    while (true) {
      const int rc = avcodec_receive_packet(ctx.get(), packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) throw EncoderError("aac: encoding failed: " + mc::av::errorText(rc));
      std::vector<std::uint8_t> adts(7 + packet->size);
      writeAdtsHeader(adts.data(), spec.sampleRate, spec.channels, packet->size);
      std::copy(packet->data, packet->data + packet->size, adts.begin() + 7);
      packets.push_back(std::move(adts));
      av_packet_unref(packet.get());
    }
  };
  // Three periods of a periodic signal; the middle one is coded in steady
  // state, with the encoder's priming behind it.
  for (int k = 0; k < 3 * frames; ++k) {
    // The encoder may still hold the previous buffer, so the frame is made writable before it is
    // refilled.
    if (const int rc = av_frame_make_writable(frame.get()); rc < 0)
      throw EncoderError("aac: frame not writable: " + mc::av::errorText(rc));
    for (int i = 0; i < 1024; ++i) {
      // n wraps at the loop length, so all three periods carry identical samples.
      const long n = (static_cast<long>(k) * 1024 + i) % loopSamples;
      const float s = static_cast<float>(kToneAmplitude * std::sin(2 * kPi * cycles * n / loopSamples));
      // Planar float has one plane per channel; every channel gets the same sample.
      for (int ch = 0; ch < spec.channels; ++ch) reinterpret_cast<float*>(frame->data[ch])[i] = s;
    }
    frame->pts = static_cast<std::int64_t>(k) * 1024;
    if (const int rc = avcodec_send_frame(ctx.get(), frame.get()); rc < 0)
      throw EncoderError("aac: encoding failed: " + mc::av::errorText(rc));
    drain();
  }
  // A null frame flushes the encoder so the packets it held back come out in the last drain.
  avcodec_send_frame(ctx.get(), nullptr);
  drain();
  // Packet k decodes to input samples [(k - 1) * 1024, k * 1024).
  if (static_cast<int>(packets.size()) < 2 * frames + 1) throw EncoderError("aac: the encoder gave too few frames");
  // Keeps packets frames + 1 to 2 * frames, which decode to the middle period exactly: with 8
  // frames, packets 9 to 16 cover samples 8192 to 16383.
  loop.frames.assign(packets.begin() + frames + 1, packets.begin() + 2 * frames + 1);
  loop.formatWord = audioFormatWord(spec);
  return loop;
}

AudioLoop alawLoop(const AudioSpec& spec) {
  AudioLoop loop;
  loop.spec = spec;
  loop.samplesPerFrame = kG711FrameSamples;
  const int loopSamples = 8000;  // one second holds a whole number of periods of a whole-Hz tone
  loop.toneHz = spec.toneHz;
  for (int start = 0; start < loopSamples; start += kG711FrameSamples) {
    std::vector<std::uint8_t> bytes(kG711FrameSamples);
    for (int i = 0; i < kG711FrameSamples; ++i) {
      // The A-law loop always runs at 8000 samples per second, whatever the spec's sample rate;
      // sample numbers run from the loop start so the sine continues across frames.
      const double s = kToneAmplitude * std::sin(2 * kPi * spec.toneHz * (start + i) / 8000.0);
      bytes[i] = alawFromLinear(static_cast<std::int16_t>(std::lround(s * 32767)));
    }
    loop.frames.push_back(std::move(bytes));
  }
  loop.formatWord = audioFormatWord(spec);
  return loop;
}

}  // namespace

// Codes a 16-bit sample as one A-law byte. It keeps the top 13 bits and turns a negative value
// into its magnitude minus one. The segment is the first range holding that magnitude, followed by
// four bits just below it, and the result is XORed with a sign-dependent mask.
std::uint8_t alawFromLinear(std::int16_t sample) {
  static const int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  int segment = 0;
  while (segment < 8 && value > kSegmentEnd[segment]) ++segment;
  // A magnitude beyond the last segment saturates to the largest code.
  if (segment >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
  int coded = segment << 4;
  // Segments 0 and 1 share one step size, so both take bits 1 to 4; a higher segment takes the
  // four bits just below its leading bit.
  coded |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<std::uint8_t>(coded ^ mask);
}

// The 13-bit frame length counts the 7 header bytes too and is spread over bytes 3 to 5; the
// channel count is split between byte 2 and byte 3.
void writeAdtsHeader(std::uint8_t* out, int sampleRate, int channels, int payloadBytes) {
  const int length = payloadBytes + 7;
  const int rate = adtsRateIndex(sampleRate);
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<std::uint8_t>((1 << 6) | (rate << 2) | ((channels >> 2) & 1));  // AAC LC
  out[3] = static_cast<std::uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3));
  out[4] = static_cast<std::uint8_t>((length >> 3) & 0xFF);
  out[5] = static_cast<std::uint8_t>(((length & 7) << 5) | 0x1F);
  out[6] = 0xFC;
}

// Packs the sample rate into the low 16 bits, 16 at bit 16, the channel count in bits 24 to 27 and
// the codec number (3 for A-law, else 0) on top: 8000 Hz mono A-law gives 0x31101F40.
std::uint32_t audioFormatWord(const AudioSpec& spec) {
  const std::uint32_t codec = spec.codec == AudioCodec::G711a ? 3 : 0;
  return (static_cast<std::uint32_t>(spec.sampleRate) & 0xFFFF) | (16u << 16) |
         ((static_cast<std::uint32_t>(spec.channels) & 0xF) << 24) | (codec << 28);
}

AudioLoop makeAudioLoop(const AudioSpec& spec) {
  switch (spec.codec) {
    case AudioCodec::Aac: return aacLoop(spec);
    case AudioCodec::G711a: return alawLoop(spec);
    case AudioCodec::None: break;
  }
  // No codec gives a loop that keeps only the spec, with no frames.
  AudioLoop none;
  none.spec = spec;
  return none;
}

}  // namespace sim
