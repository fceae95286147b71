/*
 * Builds the synthetic pictures and sound that the recording tests feed in, and inspects the files
 * the recorder writes. makePicture and makeTone produce a YV12 picture with known plane values and
 * interleaved little-endian 16-bit PCM of a sine. probe and remuxComplaints run ffprobe and ffmpeg
 * through a shell pipe and return what they print. demux, decodeVideo and decodeAudio read the
 * file with libavformat; the two decoders share decodeStream, which hands every decoded frame of
 * the best stream of one type to a callback. toneFrequency measures the decoded tone so a test can
 * compare it with the frequency given to makeTone.
 */
#include "tests/media/RecorderFixtures.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "av/LibavHandles.h"

namespace mc::test {

std::vector<std::uint8_t> makePicture(int width, int height, int index) {
  const std::size_t luma = std::size_t(width) * height;
  // Each chroma plane is a quarter of the luma plane, and integer division drops an odd last
  // column or row: 101x75 gives 50x37 chroma samples.
  const std::size_t chroma = std::size_t(width / 2) * (height / 2);
  std::vector<std::uint8_t> picture(luma + 2 * chroma);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Columns below width / 2 are dark and the rest bright: for width 352, columns 0..175 get
      // kLeftLuma and 176..351 get kRightLuma.
      picture[std::size_t(y) * width + x] = x < width / 2 ? kLeftLuma : kRightLuma;
    }
  }
  // A moving square keeps the predicted pictures from being empty.
  const int side = 16;
  // The square steps 4 pixels per index and wraps before passing width - side. For width 176,
  // index 40 gives 160 % 160 = 0. The max keeps the modulus at 1 or more when the picture is no
  // wider than the square.
  const int sx = (index * 4) % std::max(1, width - side);
  // The square sits at a quarter of the height, above the rows that decodeVideo averages. For
  // height 144 it covers rows 36..51, while the luma blocks use rows 72..125.
  const int sy = height / 4;
  // The min bounds keep the square inside pictures smaller than its side.
  for (int y = sy; y < std::min(height, sy + side); ++y) {
    for (int x = sx; x < std::min(width, sx + side); ++x) picture[std::size_t(y) * width + x] = 128;
  }
  // YV12 order puts Cr directly after luma and Cb last.
  std::fill_n(picture.begin() + std::ptrdiff_t(luma), chroma, std::uint8_t(kCr));
  std::fill_n(picture.begin() + std::ptrdiff_t(luma + chroma), chroma, std::uint8_t(kCb));
  return picture;
}

std::vector<std::uint8_t> makeTone(int sampleRate, int channels, int samples, std::int64_t offset,
                                   double frequency, int amplitude) {
  // Two bytes per sample per channel: 320 mono samples make 640 bytes.
  std::vector<std::uint8_t> pcm(std::size_t(samples) * channels * 2);
  std::size_t at = 0;
  for (int i = 0; i < samples; ++i) {
    // The offset places this block on the tone's timeline, so a caller that advances it by
    // `samples` each time gets blocks that continue the sine without a phase jump.
    const double t = double(offset + i) / sampleRate;
    const auto v = std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * t)));
    for (int c = 0; c < channels; ++c) {
      // Low byte first, and every channel of a sample frame carries the same value.
      pcm[at++] = std::uint8_t(v & 0xFF);
      pcm[at++] = std::uint8_t((v >> 8) & 0xFF);
    }
  }
  return pcm;
}

Json::Value probe(const std::string& path) {
  // The path is wrapped in single quotes for the shell. Because stderr joins stdout, an ffprobe
  // error message ends up in the text that gets parsed.
  const std::string command = "ffprobe -v error -show_streams -show_format -of json '" + path + "' 2>&1";
  // pclose runs when the handle goes out of scope; its exit status is not looked at here.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (pipe) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) text.append(buffer, n);
  }
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // When the output is not JSON, the result becomes an object whose only member "error" holds the
  // raw text. Callers' lookups of "format" and "streams" then find nothing, so probedDuration
  // yields -1.
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    root = Json::Value(Json::objectValue);
    root["error"] = text;
  }
  return root;
}

std::string remuxComplaints(const std::string& path) {
  // `-c copy -f null -` rereads and remuxes every packet without writing output, so only problems
  // are printed. `-nostdin` keeps ffmpeg off the test's input.
  const std::string command = "ffmpeg -nostdin -hide_banner -v warning -i '" + path + "' -c copy -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "ffmpeg could not be started";
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // pclose gives the command's wait status, which is appended as a raw number when it is not zero.
  const int status = pclose(pipe);
  if (status != 0) text += "(ffmpeg status " + std::to_string(status) + ")";
  return text;
}

namespace {

mc::av::InputContextPtr openInput(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // If opening fails, libav frees the context and leaves raw null, so there is nothing to release.
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  mc::av::InputContextPtr input(raw);
  // Stream info fills in the codec parameters (size, sample rate, channel layout) that demux
  // copies and decodeStream uses to set up the decoder.
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

double seconds(std::int64_t value, AVRational base) {
  // A missing timestamp counts as 0 s. For example, 3000 in base 1/90000 gives about 0.0333 s.
  return value == AV_NOPTS_VALUE ? 0.0 : double(value) * av_q2d(base);
}

// Takes the mean over the half-open block [x0,x1) x [y0,y1) of one plane, stepping rows by
// linesize because decoded rows may carry padding.
double planeMean(const AVFrame* frame, int plane, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) sum += frame->data[plane][std::ptrdiff_t(y) * frame->linesize[plane] + x];
  }
  return sum / double((x1 - x0) * (y1 - y0));
}

// Decodes the first stream of `type`, handing each frame to `sink`.
template <typename Sink>
void decodeStream(const std::string& path, AVMediaType type, Sink sink) {
  auto input = openInput(path);
  if (!input) return;
  // A negative index means the file has no stream of this type; the sink is then never called.
  const int index = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
  if (index < 0) return;
  AVStream* stream = input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  mc::av::CodecContextPtr context(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(context.get(), stream->codecpar);
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return;
  mc::av::PacketPtr packet(av_packet_alloc());
  mc::av::FramePtr frame(av_frame_alloc());
  // Pulls every frame the decoder has ready, unreferencing each after the sink so the same AVFrame
  // can be reused.
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) >= 0) {
      sink(frame.get(), context.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(context.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  // A null packet starts draining, so frames the decoder still holds come out. Without it the last
  // pictures would be missing from counts such as 125.
  avcodec_send_packet(context.get(), nullptr);
  drain();
}

}  // namespace

std::vector<DemuxedStream> demux(const std::string& path) {
  std::vector<DemuxedStream> streams;
  auto input = openInput(path);
  if (!input) return streams;
  // One entry per container stream in stream order, so a packet's stream_index below indexes
  // `streams` directly.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    DemuxedStream s;
    // av_get_media_type_string returns null for unknown types; those get an empty type.
    s.type = av_get_media_type_string(par->codec_type) ? av_get_media_type_string(par->codec_type) : "";
    s.codec = avcodec_get_name(par->codec_id);
    s.width = par->width;
    s.height = par->height;
    s.sampleRate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    // Copies the codec configuration bytes; when extradata is null and its size is 0, the range is
    // empty.
    s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    streams.push_back(std::move(s));
  }
  mc::av::PacketPtr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // Each stream's own time base converts pts and duration to seconds.
    const AVRational base = input->streams[packet->stream_index]->time_base;
    streams[std::size_t(packet->stream_index)].packets.push_back(
        {packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0, seconds(packet->pts, base),
         seconds(packet->duration, base)});
    av_packet_unref(packet.get());
  }
  return streams;
}

std::vector<DecodedPicture> decodeVideo(const std::string& path, bool keepPictures) {
  std::vector<DecodedPicture> pictures;
  decodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f, const AVCodecContext*) {
    DecodedPicture p;
    p.width = f->width;
    p.height = f->height;
    // Blocks clear of the half boundary and of the moving square's rows.
    const int y0 = f->height / 2, y1 = f->height * 7 / 8;
    // The blocks span 1/16..6/16 and 10/16..15/16 of the width, away from the dark/bright edge at
    // 8/16. For width 352 that is columns 22..131 and 220..329.
    p.leftLuma = planeMean(f, 0, f->width / 16, y0, f->width * 6 / 16, y1);
    p.rightLuma = planeMean(f, 0, f->width * 10 / 16, y0, f->width * 15 / 16, y1);
    // Plane 1 is Cb and plane 2 is Cr in libav's 4:2:0 layout; each is averaged over its whole
    // half-size area.
    p.cb = planeMean(f, 1, 0, 0, f->width / 2, f->height / 2);
    p.cr = planeMean(f, 2, 0, 0, f->width / 2, f->height / 2);
    if (keepPictures) {
      // Luma, then Cr (plane 2), then Cb (plane 1).
      for (int plane : {0, 2, 1}) {
        const int w = plane == 0 ? f->width : f->width / 2;
        const int h = plane == 0 ? f->height : f->height / 2;
        for (int y = 0; y < h; ++y) {
          // Only w bytes of each row are copied, so linesize padding is dropped.
          const std::uint8_t* row = f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane];
          p.yv12.insert(p.yv12.end(), row, row + w);
        }
      }
    }
    pictures.push_back(std::move(p));
  });
  return pictures;
}

DecodedAudio decodeAudio(const std::string& path) {
  DecodedAudio audio;
  decodeStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f, const AVCodecContext* c) {
    // The rate comes from the decoder context; it stays 0 if no frame is decoded.
    audio.sampleRate = c->sample_rate;
    // Only planar float frames are kept; any other format adds no samples.
    if (f->format != AV_SAMPLE_FMT_FLTP) return;
    // In planar layout data[0] holds the first channel only.
    const float* first = reinterpret_cast<const float*>(f->data[0]);
    audio.samples.insert(audio.samples.end(), first, first + f->nb_samples);
  });
  return audio;
}

double toneFrequency(const std::vector<float>& samples, int sampleRate) {
  if (samples.size() < 2 || sampleRate <= 0) return 0;
  std::size_t crossings = 0;
  std::size_t firstCrossing = 0, lastCrossing = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    // Only upward crossings count, so a clean sine gives one per period.
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings == 0) firstCrossing = i;
      lastCrossing = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // Periods between the first and last crossing, divided by the time they span. At 8000 Hz a 1000
  // Hz tone crosses every 8 samples, so 40 crossings span 312 samples: 39 * 8000 / 312 = 1000.
  return double(crossings - 1) * sampleRate / double(lastCrossing - firstCrossing);
}

}  // namespace mc::test
