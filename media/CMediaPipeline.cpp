/*
 * Runs one camera pane's frames through its handlers. BuildPipeline clears the queues, asks the
 * factory for decoder, recorder and snapshot handlers, appends a CShowVideo display last, joins
 * the decode governor and starts the dispatch thread. StopPipeline leaves the governor and joins
 * the thread before stopping the handlers. Each pass decodes at most one audio frame to PCM for
 * the audio handlers and speakers, then runs one video frame down the chain. A scope guard gives
 * every popped frame back to CBufferManage.
 */
#include "media/CMediaPipeline.h"

#include <boost/chrono/duration.hpp>
#include <boost/core/demangle.hpp>
#include <boost/thread/thread.hpp>
#include <exception>
#include <typeinfo>

#include "common/TickCount.h"
#include "core/OLog.h"
#include "core/OThread.h"
#include "common/Messages.h"
#include "media/AtomicMax.h"
#include "media/CShowVideo.h"
#include "media/DecodeGovernor.h"

namespace {

// Gives a frame record back to its pool however the step ends.
template <typename Frame, void (CBufferManage::*Release)(std::unique_ptr<Frame>)>
class FrameReturn {
 public:
  // Keeps a reference to the caller's pointer, not a copy, so whatever it holds at scope end is
  // released, including when an exception is thrown.
  FrameReturn(CBufferManage& buffers, std::unique_ptr<Frame>& frame) : buffers_(buffers), frame_(frame) {}
  ~FrameReturn() { (buffers_.*Release)(std::move(frame_)); }
  FrameReturn(const FrameReturn&) = delete;
  FrameReturn& operator=(const FrameReturn&) = delete;

 private:
  CBufferManage& buffers_;
  std::unique_ptr<Frame>& frame_;
};

using VideoFrameReturn = FrameReturn<StreamVideoFrame, &CBufferManage::ReleaseVideoFrame>;
using AudioFrameReturn = FrameReturn<StreamAudioFrame, &CBufferManage::ReleaseAudioFrame>;

// Payload bytes the record really holds, whatever its header claims.
template <typename Frame>
std::uint32_t heldPayload(const Frame& frame) {
  // For example, a 1000-byte vector, a padding of 16 and a header claiming 2000 give min(2000,
  // 984) = 984; a vector shorter than the padding gives 0.
  const std::size_t held = frame.payload.size() >= kPayloadPadding ? frame.payload.size() - kPayloadPadding : 0;
  return static_cast<std::uint32_t>(std::min<std::size_t>(frame.payloadLength(), held));
}

// Only valid inside a catch block: the bare throw rethrows the exception being handled, so a
// std::exception's type and message can be logged.
void logException(const char* text) {
  LOG_ERROR("%s", text);
  try {
    throw;
  } catch (const std::exception& e) {
    LOG_ERROR("%s: %s", boost::core::demangle(typeid(e).name()).c_str(), e.what());
  } catch (...) {
  }
}

}  // namespace

class CMediaPipeline::AudioSink final : public IPcmSink {
 public:
  explicit AudioSink(CMediaPipeline& pipeline) : pipeline_(pipeline) {}
  void OnPcm(const PcmBlock& block) override { pipeline_.HandlePcm(block); }

 private:
  CMediaPipeline& pipeline_;
};

class CMediaPipeline::GovernedPane final : public IGovernedPane {
 public:
  explicit GovernedPane(CMediaPipeline& pipeline) : pipeline_(pipeline) {}

  // area is the pane's client width times its height, or 0 without a display; exempt is true while
  // the camera records.
  Sample TakeSample() override {
    Sample sample;
    {
      std::lock_guard guard(pipeline_.displayLock_);
      if (pipeline_.display_) {
        const WindowGeometry pane = pipeline_.display_->paneGeometry();
        sample.area = static_cast<std::int64_t>(pane.clientWidth) * pane.clientHeight;
      }
    }
    if (auto state = pipeline_.videoState_.lock()) sample.exempt = state->recording;
    sample.lateness = pipeline_.bufferManage->TakeLateness();
    return sample;
  }

  void SetKeyFramesOnly(bool on) override {
    pipeline_.bufferManage->SetKeyFramesOnly(on);
    if (pipeline_.window_ != mc::kNoWindow)
      mc::postMessage(pipeline_.window_, mc::message<mc::msg::MSG_PANE_KEYFRAMES_ONLY>(on ? 1 : 0));
  }

 private:
  CMediaPipeline& pipeline_;
};

CMediaPipeline::CMediaPipeline(SxtParamPtr cameraRecord, std::shared_ptr<CBufferManage> bufferManage,
                               PipelineFactory factory)
    : cameraRecord(std::move(cameraRecord)),
      bufferManage(std::move(bufferManage)),
      factory_(std::move(factory)),
      governed_(std::make_unique<GovernedPane>(*this)) {}

CMediaPipeline::~CMediaPipeline() { StopPipeline(); }

bool CMediaPipeline::BuildPipeline(std::weak_ptr<IVideoState> videoState, mc::WindowHandle window,
                                   const DisplayTrims& trims, Dispatch dispatch) {
  // Stopping first lets a built pipeline be rebuilt; the counters and the manual context are reset
  // so stats() covers this build only.
  StopPipeline();
  bufferManage->ClearVideo();
  bufferManage->ClearAudio();
  audioDecoders_.clear();

  videoFramesHandled_ = framesDecoded_ = audioFramesHandled_ = pcmBlocks_ = 0;
  videoExceptions_ = audioExceptions_ = 0;
  firstPictureTick_ = 0;
  hasPicture_ = false;
  lastWidth_ = lastHeight_ = 0;
  worstLatencyMs_ = 0;
  manualContext_ = VideoDoContext{};
  videoState_ = videoState;
  window_ = window;

  HandlerContext context{cameraRecord, videoState, window, trims, {}};
  if (factory_.captureFolder) context.captureFolder = factory_.captureFolder;
  {
    std::scoped_lock lists(videoListLock_, audioListLock_);
    // Handlers meet each frame in list order: the decoder first, so later handlers see its
    // picture, then the recorder's video handler, the snapshot handler and the display last.
    if (factory_.makeDecoder) {
      if (auto decoder = factory_.makeDecoder(context)) {
        decoder->Reset();
        videoHandlers_.push_back(std::move(decoder));
      }
    }
    if (factory_.makeRecorder) {
      RecorderHandlers recorder = factory_.makeRecorder(context);
      if (recorder.video) videoHandlers_.push_back(std::move(recorder.video));
      if (recorder.audio) audioHandlers_.push_back(std::move(recorder.audio));
    }
    if (factory_.makeSnapshot) {
      if (auto snapshot = factory_.makeSnapshot(context)) videoHandlers_.push_back(std::move(snapshot));
    }
    // The display is also kept in display_ under its own lock, so Zoom and TakeSample never need
    // videoListLock_.
    auto show = std::make_shared<CShowVideo>(cameraRecord, videoState, window, renderTargetFor(factory_, window));
    show->SetTrims(trims.top, trims.bottom, trims.left, trims.right);
    videoHandlers_.push_back(show);
    std::lock_guard guard(displayLock_);
    display_ = std::move(show);
  }

  if (factory_.governor) governorId_ = factory_.governor->Join(governed_.get());

  dispatchMode_ = dispatch;
  if (dispatch == Dispatch::Thread) {
    if (!dispatchThread_) dispatchThread_ = OThread::create();
    return dispatchThread_->start(cameraRecord ? cameraRecord->id : std::string(), [this] { DispatchLoop(); });
  }
  return true;
}

void CMediaPipeline::StopPipeline() {
  // The governor is left first, then key-frames-only is cleared so a later build starts with every
  // frame.
  if (governorId_ != 0) {
    factory_.governor->Leave(governorId_);
    governorId_ = 0;
  }
  bufferManage->SetKeyFramesOnly(false);
  if (dispatchThread_) {
    dispatchThread_->stop();
    dispatchThread_.reset();
  }
  bufferManage->ClearVideo();
  bufferManage->ClearAudio();
  ReleaseHandlers();
  audioDecoders_.clear();
}

void CMediaPipeline::ReleaseHandlers() {
  // A handler that throws in Stop does not keep the others from stopping, and the swapped-out
  // lists are destroyed after the locks are released.
  std::vector<std::shared_ptr<IVideoDo>> video;
  {
    std::lock_guard lock(videoListLock_);
    for (const auto& handler : videoHandlers_) {
      try {
        handler->Stop();
      } catch (...) {
        logException("视频解码 出现异常");
      }
    }
    video.swap(videoHandlers_);
  }
  {
    std::lock_guard guard(displayLock_);
    display_.reset();
  }
  std::vector<std::shared_ptr<IAduioDo>> audio;
  {
    std::lock_guard lock(audioListLock_);
    for (const auto& handler : audioHandlers_) {
      try {
        handler->Stop();
      } catch (...) {
        logException("音频解码 出现异常");
      }
    }
    audio.swap(audioHandlers_);
  }
}

bool CMediaPipeline::running() const { return dispatchThread_ && dispatchThread_->running(); }

void CMediaPipeline::DispatchLoop() {
  VideoDoContext context{};
  try {
    for (;;) {
      bufferManage->WaitForFrames(kDispatchWaitLimitMs);
      AudioStep();
      VideoStep(context);
    }
  } catch (const boost::thread_interrupted&) {
    // StopPipeline asked the loop to end.
  }
}

void CMediaPipeline::DispatchPass() {
  if (dispatchMode_ != Dispatch::Manual) return;
  AudioStep();
  VideoStep(manualContext_);
}

void CMediaPipeline::AudioStep() {
  try {
    AudioFramePtr frame = bufferManage->PopAudioFrame();
    if (!frame) return;
    AudioFrameReturn giveBack(*bufferManage, frame);
    ++audioFramesHandled_;

    const mc::media::AudioFormat format = frame->format();
    // Only AAC and G.711 A-law are decoded; other audio frames are counted and given back
    // unplayed.
    if (format.codec != mc::media::kCodecAac && format.codec != mc::media::kCodecG711A) return;
    std::unique_ptr<IAudioDecoder>& decoder = audioDecoders_[format.codec];
    // One decoder per codec is made on first use; if the factory gives none, the next frame of
    // that codec asks again.
    if (!decoder && factory_.makeAudioDecoder) decoder = factory_.makeAudioDecoder(format);
    if (!decoder) return;
    AudioSink sink(*this);
    decoder->Decode(frame->payload.data(), heldPayload(*frame), format, sink);
  } catch (const boost::thread_interrupted&) {
    // Interruption is rethrown so the dispatch loop ends; any other exception is counted and
    // logged, and the loop goes on.
    throw;
  } catch (...) {
    ++audioExceptions_;
    logException("音频解码 出现异常");
  }
}

void CMediaPipeline::HandlePcm(const PcmBlock& block) {
  // Empty blocks are neither counted nor passed on; the speakers get a block only while soundOn is
  // set.
  if (!block.data || block.length == 0) return;
  ++pcmBlocks_;
  std::lock_guard lock(audioListLock_);
  for (const auto& handler : audioHandlers_)
    handler->Process(block.data, block.length, block.sampleRate, block.bitsPerSample, block.channels);
  if (soundOn && factory_.soundOutput)
    factory_.soundOutput->EnqueuePcm(block.data, block.length, block.sampleRate, block.bitsPerSample, block.channels);
}

void CMediaPipeline::VideoStep(VideoDoContext& context) {
  try {
    VideoFramePtr frame = bufferManage->PopVideoFrame();
    if (!frame) return;
    VideoFrameReturn giveBack(*bufferManage, frame);

    // The context is reused across frames; a handler returning false ends the chain for this
    // frame, as the snapshot handler does to skip the display.
    context.frame = frame.get();
    context.picture = nullptr;
    context.pictureSize = 0;
    {
      std::lock_guard lock(videoListLock_);
      for (const auto& handler : videoHandlers_) {
        if (!handler->Process(&context)) break;
      }
    }
    ++videoFramesHandled_;
    if (context.picture) {
      ++framesDecoded_;
      // Tick differences wrap, so an arrival stamped after now gives a value of 2^31 or more,
      // which is ignored; now 1000 and arrival 940 give 60 ms.
      const std::uint32_t latency = bufferManage->now() - frame->arrivalTick;
      if (latency < 0x80000000u) raiseAtomic(worstLatencyMs_, latency);
      lastWidth_ = context.width;
      lastHeight_ = context.height;
      if (!hasPicture_) {  // only this thread writes both
        firstPictureTick_ = mc::tickCount();
        hasPicture_ = true;
      }
    }
    // Cleared on every way out so the context never points at a frame already back in the pool.
    context.frame = nullptr;
  } catch (const boost::thread_interrupted&) {
    context.frame = nullptr;
    throw;
  } catch (...) {
    context.frame = nullptr;
    ++videoExceptions_;
    logException("视频解码 出现异常");
  }
}

void CMediaPipeline::Zoom(int x, int y, std::int16_t delta) {
  std::shared_ptr<CShowVideo> show;
  {
    std::lock_guard guard(displayLock_);
    show = display_;
  }
  if (show) show->Zoom(x, y, delta);
}

PipelineStats CMediaPipeline::stats() const {
  PipelineStats s;
  s.videoFramesHandled = videoFramesHandled_;
  s.framesDecoded = framesDecoded_;
  s.audioFramesHandled = audioFramesHandled_;
  s.pcmBlocks = pcmBlocks_;
  s.videoExceptions = videoExceptions_;
  s.audioExceptions = audioExceptions_;
  s.firstPictureTick = firstPictureTick_;
  s.hasPicture = hasPicture_;
  s.width = lastWidth_;
  s.height = lastHeight_;
  s.keyFramesOnly = bufferManage->keyFramesOnly();
  return s;
}

// exchange(0) reads and resets in one step, so each worst latency is reported once.
std::uint32_t CMediaPipeline::TakeWorstLatencyMs() { return worstLatencyMs_.exchange(0); }
