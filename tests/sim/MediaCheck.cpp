/*
 * Wraps a libavcodec decoder so tests can turn coded packets into plain pixel planes or float
 * samples, and adds two measurements on runs of samples. The constructor finds and opens the
 * codec, setting the rate and a default channel layout first when a rate is given. decodePicture
 * and decodeAudio both push one packet through the private send, then drain every frame the
 * decoder has ready, reusing one frame and one packet. toneFrequency and rms work on the vectors
 * decodeAudio fills.
 */
#include "tests/sim/MediaCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace simtest {


Decoder::Decoder(const std::string& codecName, int sampleRate, int channels) {
  const AVCodec* codec = avcodec_find_decoder_by_name(codecName.c_str());
  if (!codec) throw std::runtime_error("no decoder " + codecName);
  ctx_.reset(avcodec_alloc_context3(codec));
  // Rate and layout are set only for a positive rate, and before avcodec_open2, because the header
  // notes that pcm_alaw needs them given.
  if (sampleRate > 0) {
    ctx_->sample_rate = sampleRate;
    av_channel_layout_default(&ctx_->ch_layout, channels);
  }
  if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) throw std::runtime_error("cannot open " + codecName);
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
}

Decoder::~Decoder() = default;

bool Decoder::send(const std::uint8_t* data, std::size_t size) {
  // The packet is unreferenced right after sending, so it holds no data between calls and can be
  // refilled next time.
  if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0) return false;
  std::memcpy(packet_->data, data, size);
  const int rc = avcodec_send_packet(ctx_.get(), packet_.get());
  av_packet_unref(packet_.get());
  return rc >= 0;
}

bool Decoder::decodePicture(const std::uint8_t* data, std::size_t size, Picture& out) {
  if (!send(data, size)) return false;
  bool got = false;
  // Every ready frame is drained; if one packet yields several pictures, out keeps the last. The
  // result is false when the packet gives none yet.
  while (avcodec_receive_frame(ctx_.get(), frame_.get()) >= 0) {
    const AVFrame* f = frame_.get();
    out.width = f->width;
    out.height = f->height;
    // Copies w bytes per row and skips the rest of each linesize stride, so the planes come out
    // tightly packed.
    auto copyPlane = [&](int plane, int w, int h, std::vector<std::uint8_t>& dst) {
      dst.resize(static_cast<std::size_t>(w) * h);
      for (int row = 0; row < h; ++row)
        std::memcpy(dst.data() + static_cast<std::size_t>(row) * w, f->data[plane] + row * f->linesize[plane], w);
    };
    copyPlane(0, f->width, f->height, out.y);
    // Chroma planes are half width and half height (4:2:0). For example, 352x288 gives 176x144 U
    // and V planes.
    copyPlane(1, f->width / 2, f->height / 2, out.u);
    copyPlane(2, f->width / 2, f->height / 2, out.v);
    av_frame_unref(frame_.get());
    got = true;
  }
  return got;
}

bool Decoder::decodeAudio(const std::uint8_t* data, std::size_t size, std::vector<float>& samples) {
  if (!send(data, size)) return false;
  bool got = false;
  while (avcodec_receive_frame(ctx_.get(), frame_.get()) >= 0) {
    const AVFrame* f = frame_.get();
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const int channels = f->ch_layout.nb_channels;
    // Only the first channel is kept. Planar formats read data[0], which holds channel 0 alone,
    // while interleaved formats step by channels: stereo FLT reads indexes 0, 2, 4. S16 values are
    // divided by 32768, so -32768 maps to -1.
    for (int i = 0; i < f->nb_samples; ++i) {
      switch (fmt) {
        case AV_SAMPLE_FMT_FLTP: samples.push_back(reinterpret_cast<const float*>(f->data[0])[i]); break;
        case AV_SAMPLE_FMT_FLT: samples.push_back(reinterpret_cast<const float*>(f->data[0])[i * channels]); break;
        case AV_SAMPLE_FMT_S16:
          samples.push_back(reinterpret_cast<const std::int16_t*>(f->data[0])[i * channels] / 32768.0f);
          break;
        case AV_SAMPLE_FMT_S16P: samples.push_back(reinterpret_cast<const std::int16_t*>(f->data[0])[i] / 32768.0f); break;
        default: throw std::runtime_error("unexpected sample format");
      }
    }
    av_frame_unref(frame_.get());
    got = true;
  }
  return got;
}

int Decoder::sampleRate() const { return ctx_->sample_rate; }
int Decoder::channels() const { return ctx_->ch_layout.nb_channels; }

double toneFrequency(const std::vector<float>& samples, int sampleRate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // Interpolates linearly between the two samples. For example, -0.2 then 0.6 gives t = (i-1)
      // + 0.25.
      const double t = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // crossings-1 whole periods span last-first samples. For example, 9 crossings over 80 samples at
  // 8000 Hz give 8*8000/80 = 800 Hz. Fewer than two crossings give 0.
  return (crossings - 1) * static_cast<double>(sampleRate) / (last - first);
}

double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  // Empty input gives 0 instead of dividing by zero.
  return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

}  // namespace simtest
