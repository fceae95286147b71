/*
 * Decodes talk-back audio payloads with libavcodec and summarises what was heard. feed() opens a
 * decoder on the first payload, choosing AAC or A-law, sends each payload as one packet and drains
 * every decoded frame. The first channel of each frame is converted to float and written by keep()
 * into a one-second ring. report() unrolls that ring oldest-first and derives an RMS level and a
 * dominant frequency, using a Goertzel scan. reset() drops the decoder, so the next payload
 * chooses the codec again.
 */
#include "sim/TalkDecoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "av/LibavHandles.h"

namespace sim {

// The frame and packet are allocated once and reused on every feed().
struct TalkDecoder::Codec {
  mc::av::CodecContextPtr context;
  mc::av::FramePtr frame;
  mc::av::PacketPtr packet;
};

TalkDecoder::TalkDecoder() = default;
TalkDecoder::~TalkDecoder() = default;

// Clearing recent_ makes the next keep() reallocate the ring at the new sample rate.
void TalkDecoder::reset() {
  codec_.reset();
  codecName_.clear();
  decodedFrames_ = decodeErrors_ = samples_ = 0;
  sampleRate_ = channels_ = 0;
  recent_.clear();
  recentNext_ = 0;
  recentFull_ = false;
}

// On any failure codec_ stays empty and the partly built Codec is freed, so the next feed() tries
// again and counts another error.
bool TalkDecoder::open(bool aac) {
  const AVCodec* decoder = avcodec_find_decoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_ALAW);
  if (!decoder) return false;
  auto codec = std::make_unique<Codec>();
  codec->context.reset(avcodec_alloc_context3(decoder));
  codec->frame.reset(av_frame_alloc());
  codec->packet.reset(av_packet_alloc());
  if (!codec->context || !codec->frame || !codec->packet) return false;
  if (!aac) {
    // A-law carries no header: the talk format is 8000 Hz mono.
    codec->context->sample_rate = 8000;
    av_channel_layout_default(&codec->context->ch_layout, 1);
  }
  if (avcodec_open2(codec->context.get(), decoder, nullptr) < 0) return false;
  codec_ = std::move(codec);
  codecName_ = aac ? "AAC" : "G711A";
  return true;
}

void TalkDecoder::feed(const std::uint8_t* data, std::size_t size, bool alaw) {
  if (!data || size == 0) return;
  if (!codec_) {
    // ADTS headers are at least 7 bytes; the mask keeps the 12-bit sync word and the two layer
    // bits, which must be zero, and ignores the version and protection bits.
    const bool adts = size >= 7 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
    // For example, an A-law camera sending a payload that begins 0xFF 0xF1 gets an AAC decoder; a
    // camera that does not speak A-law always gets AAC.
    if (!open(adts || !alaw)) {
      ++decodeErrors_;
      return;
    }
  }
  AVPacket* packet = codec_->packet.get();
  // The payload is copied into a packet the decoder can own, since data belongs to the caller.
  if (av_new_packet(packet, static_cast<int>(size)) < 0) {
    ++decodeErrors_;
    return;
  }
  std::copy(data, data + size, packet->data);
  const int sent = avcodec_send_packet(codec_->context.get(), packet);
  av_packet_unref(packet);
  if (sent < 0) {
    ++decodeErrors_;
    return;
  }
  // Counts packets the decoder accepted, not frames it produced.
  ++decodedFrames_;
  AVFrame* frame = codec_->frame.get();
  // One packet can yield zero or more frames, so output is drained until the decoder has none
  // left.
  while (avcodec_receive_frame(codec_->context.get(), frame) == 0) {
    sampleRate_ = frame->sample_rate;
    channels_ = frame->ch_layout.nb_channels;
    const int count = frame->nb_samples;
    std::vector<float> first(static_cast<std::size_t>(count));
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // Only the first channel is kept: planar formats read plane 0 directly, interleaved ones step
    // by the channel count, and S16 is scaled into [-1, 1). Other formats contribute silence.
    for (int i = 0; i < count; ++i) {
      switch (format) {
        case AV_SAMPLE_FMT_FLTP: first[i] = reinterpret_cast<const float*>(frame->data[0])[i]; break;
        case AV_SAMPLE_FMT_FLT: first[i] = reinterpret_cast<const float*>(frame->data[0])[i * channels_]; break;
        case AV_SAMPLE_FMT_S16P: first[i] = reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0f; break;
        case AV_SAMPLE_FMT_S16:
          first[i] = reinterpret_cast<const std::int16_t*>(frame->data[0])[i * channels_] / 32768.0f;
          break;
        default: first[i] = 0; break;
      }
    }
    samples_ += static_cast<std::uint64_t>(count);
    keep(first.data(), count);
    av_frame_unref(frame);
  }
}

// The ring holds one second at the current rate, and a rate change discards it. For example, at
// 8000 Hz the ring has 8000 slots; after 10000 samples recentNext_ is 2000 and the ring is full.
void TalkDecoder::keep(const float* samples, int count) {
  const std::size_t capacity = static_cast<std::size_t>(std::max(sampleRate_, 1));
  if (recent_.size() != capacity) {
    recent_.assign(capacity, 0.0f);
    recentNext_ = 0;
    recentFull_ = false;
  }
  for (int i = 0; i < count; ++i) {
    recent_[recentNext_] = samples[i];
    if (++recentNext_ == capacity) {
      recentNext_ = 0;
      recentFull_ = true;
    }
  }
}

TalkDecoder::Report TalkDecoder::report() const {
  Report out;
  out.codec = codecName_;
  out.decodedFrames = decodedFrames_;
  out.decodeErrors = decodeErrors_;
  out.samples = samples_;
  out.sampleRate = sampleRate_;
  out.channels = channels_;
  std::vector<float> last;
  if (recentFull_) {
    // With capacity 8000 and recentNext_ 2000, slots 2000..7999 come first, then 0..1999, giving
    // oldest-first order.
    last.assign(recent_.begin() + static_cast<std::ptrdiff_t>(recentNext_), recent_.end());
    last.insert(last.end(), recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recentNext_));
  } else {
    last.assign(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(recentNext_));
  }
  if (last.empty()) return out;
  double sum = 0;
  for (float s : last) sum += static_cast<double>(s) * s;
  const double rms = std::sqrt(sum / static_cast<double>(last.size()));
  // An RMS of 0.5 gives about -6 dBFS; anything below 1e-6 is reported as -120.
  out.levelDbfs = rms > 1e-6 ? 20 * std::log10(rms) : -120;
  out.dominantHz = dominantFrequency(last, sampleRate_);
  return out;
}

namespace {

// Second-order Goertzel recurrence; returns the unnormalised squared magnitude at hz. For example,
// at 8000 Hz and 1000 Hz, w is pi/4 and the coefficient about 1.414.
double goertzelPower(const std::vector<float>& samples, int rate, double hz) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

}  // namespace

// At 8000 Hz with lowHz 50, the coarse pass tests 50..3995 Hz (790 points) and the fine pass tests
// 41 points around the winner. Because the comparison is strict, ties keep the lower frequency.
double dominantFrequency(const std::vector<float>& samples, int sampleRate, double lowHz) {
  if (samples.size() < 64 || sampleRate <= 0) return 0;
  double energy = 0;
  for (float s : samples) energy += static_cast<double>(s) * s;
  if (energy / static_cast<double>(samples.size()) < 1e-8) return 0;  // below about -80 dBFS
  const double high = sampleRate / 2.0 - 5;
  double best = lowHz, bestPower = -1;
  for (double hz = lowHz; hz <= high; hz += 5) {
    const double power = goertzelPower(samples, sampleRate, hz);
    if (power > bestPower) bestPower = power, best = hz;
  }
  const double from = std::max(lowHz, best - 5), to = std::min(high, best + 5);
  for (double hz = from; hz <= to; hz += 0.25) {
    const double power = goertzelPower(samples, sampleRate, hz);
    if (power > bestPower) bestPower = power, best = hz;
  }
  return best;
}

}  // namespace sim
