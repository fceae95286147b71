#pragma once
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "av/LibavHandles.h"

namespace mc::bench {

// A one-thread, low-delay libavcodec H.264 decoder over padded copies of
// access units, set up as the client's decoder is: the bare decode the
// client's pipeline is compared with.
class BareDecoder {
 public:
  BareDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_.reset(avcodec_alloc_context3(codec));
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_count = 1;
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) throw std::runtime_error("cannot open the decoder");
  }

  // Keeps a padded copy of `unit`, as libavcodec wants it.
  void add(const std::vector<std::uint8_t>& unit) {
    sizes_.push_back(static_cast<int>(unit.size()));
    padded_.push_back(unit);
    padded_.back().resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }

  // Decodes unit `index` (modulo the count); the pictures it gave, or -1
  // when libavcodec refused it.
  int decode(std::size_t index) {
    index %= padded_.size();
    packet_->data = padded_[index].data();
    packet_->size = sizes_[index];
    if (avcodec_send_packet(context_.get(), packet_.get()) < 0) return -1;
    int pictures = 0;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
      ++pictures;
      av_frame_unref(frame_.get());
    }
    return pictures;
  }

 private:
  mc::av::CodecContextPtr context_;
  mc::av::FramePtr frame_{av_frame_alloc()};
  mc::av::PacketPtr packet_{av_packet_alloc()};
  std::vector<std::vector<std::uint8_t>> padded_;
  std::vector<int> sizes_;
};

}  // namespace mc::bench
