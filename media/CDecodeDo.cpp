/*
 * Decodes one H.264 access unit per video frame into a YV12 picture the object owns, under the
 * object's lock. Process has EnsureDecoder match the instance to the header's size, creating a new
 * one on a change. Decode copies the unit into a padded, reusable buffer, sends it and drains the
 * decoder, and CopyPicture copies the planes into the picture. Failures log once per run through
 * failureReported, which clears when a picture comes out. Reset and Stop drop only the codec
 * instance; the frame, packet and input buffer stay for the next one.
 */
#include "media/CDecodeDo.h"

#include <algorithm>
#include <cstring>

#include "core/OLog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

const char* cameraId(const SxtParamPtr& camera) { return camera ? camera->id.c_str() : ""; }

// Copies `width` bytes from each row, so libavcodec's padded line stride becomes the picture's
// tight stride.
void copyPlane(std::uint8_t* to, int toStride, const std::uint8_t* from, int fromStride, int width, int rows) {
  for (int row = 0; row < rows; ++row)
    std::memcpy(to + static_cast<std::ptrdiff_t>(row) * toStride, from + static_cast<std::ptrdiff_t>(row) * fromStride,
                static_cast<std::size_t>(width));
}

}  // namespace

CDecodeDo::CDecodeDo(SxtParamPtr cameraRecord, std::weak_ptr<IVideoState> videoState)
    : IVideoDo(kDecodeDo, std::move(cameraRecord), std::move(videoState)) {}

CDecodeDo::~CDecodeDo() = default;

bool CDecodeDo::Reset() {
  std::lock_guard guard(lock);
  ReleaseDecoder();
  return true;
}

bool CDecodeDo::Stop() {
  std::lock_guard guard(lock);
  ReleaseDecoder();
  return true;
}

void CDecodeDo::ReleaseDecoder() {
  decoder.reset();
  decoderWidth_ = 0;
  decoderHeight_ = 0;
}

bool CDecodeDo::Process(VideoDoContext* context) {
  std::lock_guard guard(lock);
  if (!context || !context->frame) return false;
  StreamVideoFrame& f = *context->frame;
  const int width = static_cast<int>(f.width());
  const int height = static_cast<int>(f.height());

  // The payload is set in the context even when decoding then fails.
  context->payload = f.payload.data();
  context->payloadLength = f.payloadLength();
  // Short-circuit order: the instance is checked first, and the length check keeps the memcpy in
  // Decode inside the record's payload.
  const bool ok = EnsureDecoder(width, height) && context->payloadLength > 0 &&
                  context->payloadLength <= f.payload.size() &&
                  Decode(f.payload.data(), context->payloadLength, width, height);
  if (!ok) {
    context->picture = nullptr;
    context->pictureSize = 0;
    return false;
  }
  context->decoded = true;
  context->picture = pictureBuffer.data();
  context->width = static_cast<std::uint32_t>(width);
  context->height = static_cast<std::uint32_t>(height);
  context->pictureSize = static_cast<std::uint32_t>(pictureBuffer.size());
  return true;
}

bool CDecodeDo::EnsureDecoder(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // Same size reuses the instance, keeping its reference pictures for the next predicted frames.
  if (decoder && width == decoderWidth_ && height == decoderHeight_) return true;
  // Released before any check, so a failed creation leaves no instance and sizes of 0; the next
  // frame retries.
  ReleaseDecoder();
  if (width % 2 || height % 2) {
    // 4:2:0 pictures always have even sizes; the header is wrong.
    ReportFailure("odd picture size in the frame header", 0);
    return false;
  }

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) {
    ReportFailure("no H.264 decoder in libavcodec", 0);
    return false;
  }
  mc::av::CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) {
    ReportFailure("cannot allocate the decoder", AVERROR(ENOMEM));
    return false;
  }
  // Cameras send no B-frames: every access unit gives its picture at once.
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->thread_count = 1;  // cameras decode in parallel, one thread each
  if (const int error = avcodec_open2(context.get(), codec, nullptr); error < 0) {
    ReportFailure("cannot open the H.264 decoder", error);
    return false;
  }
  // The frame and packet are allocated once and survive instance changes.
  if (!frame) frame.reset(av_frame_alloc());
  if (!packet) packet.reset(av_packet_alloc());
  if (!frame || !packet) {
    ReportFailure("cannot allocate decoder buffers", AVERROR(ENOMEM));
    return false;
  }
  decoder = std::move(context);
  decoderWidth_ = width;
  decoderHeight_ = height;
  // The picture is resized only here, so it always matches decoderWidth_ and decoderHeight_.
  pictureBuffer.resize(width, height);
  ++instancesCreated_;
  return true;
}

bool CDecodeDo::Decode(const std::uint8_t* data, std::uint32_t length, int width, int height) {
  // The access unit goes into a buffer of our own with zeroed padding, reused
  // from frame to frame unless libavcodec still holds a reference to it.
  const std::size_t needed = static_cast<std::size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  // A new buffer when there is none, it is too small, or libavcodec still references it. It never
  // shrinks: with an old size of 8000 and 5000 bytes plus padding needed, 8000 is kept.
  if (!input || static_cast<std::size_t>(input->size) < needed || !av_buffer_is_writable(input.get())) {
    const std::size_t capacity = std::max(needed, input ? static_cast<std::size_t>(input->size) : std::size_t{0});
    input.reset(av_buffer_alloc(capacity));
    if (!input) {
      ReportFailure("cannot allocate the input buffer", AVERROR(ENOMEM));
      return false;
    }
  }
  std::memcpy(input->data, data, length);
  // libavcodec's bitstream readers may read past the data, so the padding must be zero.
  std::memset(input->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  // The packet takes its own reference, so the decoder may keep the data after sending; the unref
  // below drops only that reference.
  packet->buf = av_buffer_ref(input.get());
  if (!packet->buf) {
    ReportFailure("cannot reference the input buffer", AVERROR(ENOMEM));
    return false;
  }
  packet->data = input->data;
  packet->size = static_cast<int>(length);
  int error = avcodec_send_packet(decoder.get(), packet.get());
  av_packet_unref(packet.get());
  if (error < 0) {
    ReportFailure("the decoder refused the access unit", error);
    return false;
  }

  bool pictureReady = false;
  // Drains every picture the unit produced; EAGAIN means it wants more input. Only the last
  // picture's copy decides the result.
  for (;;) {
    error = avcodec_receive_frame(decoder.get(), frame.get());
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) break;
    if (error < 0) {
      ReportFailure("decoding failed", error);
      return false;
    }
    pictureReady = CopyPicture(*frame, width, height);
    av_frame_unref(frame.get());
  }
  // A success ends the failure run, so the next failure is logged again.
  if (pictureReady) failureReported = false;
  return pictureReady;
}

bool CDecodeDo::CopyPicture(const AVFrame& decoded, int width, int height) {
  // Only 8-bit 4:2:0 layouts are copied; YUVJ420P differs only in range.
  if (decoded.format != AV_PIX_FMT_YUV420P && decoded.format != AV_PIX_FMT_YUVJ420P) {
    if (!failureReported) {
      LOG_WARNING("camera %s: decoded pictures are in %s, not 8-bit 4:2:0", cameraId(cameraRecord),
                  av_get_pix_fmt_name(static_cast<AVPixelFormat>(decoded.format)));
      failureReported = true;
    }
    return false;
  }
  if (decoded.width != width || decoded.height != height) {
    if (!failureReported) {
      LOG_WARNING("camera %s: the stream's pictures are %dx%d but its frame headers say %dx%d",
                  cameraId(cameraRecord), decoded.width, decoded.height, width, height);
      failureReported = true;
    }
    return false;
  }
  // Exact halves, since EnsureDecoder refused odd sizes.
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  copyPlane(pictureBuffer.luma(), width, decoded.data[0], decoded.linesize[0], width, height);
  // YV12 stores Cr (V) before Cb (U).
  copyPlane(pictureBuffer.cr(), chromaWidth, decoded.data[2], decoded.linesize[2], chromaWidth, chromaHeight);
  copyPlane(pictureBuffer.cb(), chromaWidth, decoded.data[1], decoded.linesize[1], chromaWidth, chromaHeight);
  return true;
}

// An error of 0 means there is no libav code to print.
void CDecodeDo::ReportFailure(const char* what, int error) {
  if (failureReported) return;
  failureReported = true;
  if (error)
    LOG_WARNING("camera %s: H.264 %s: %s", cameraId(cameraRecord), what, mc::av::errorText(error).c_str());
  else
    LOG_WARNING("camera %s: H.264 %s", cameraId(cameraRecord), what);
}
