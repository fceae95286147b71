#pragma once
#include <functional>
#include <memory>
#include <string>

#include "catalogue/CatalogueParam.h"
#include "media/CaptureFileName.h"
#include "common/WindowMessage.h"
#include "media/AudioDecoding.h"
#include "media/IRenderTarget.h"
#include "media/IVideoDo.h"

class DecodeGovernor;

// What a handler is built with: the camera, its pane and where files go.
struct HandlerContext {
  SxtParamPtr cameraRecord;
  std::weak_ptr<IVideoState> videoState;
  mc::WindowHandle window = mc::kNoWindow;
  DisplayTrims trims;
  mc::media::CaptureFolder captureFolder;  // snapshots and recordings, asked for each file
};

// The recorder is one object seen from both chains.
struct RecorderHandlers {
  std::shared_ptr<IVideoDo> video;
  std::shared_ptr<IAduioDo> audio;
};

// How a camera's pipeline is made. The video chain is always, in this order:
// decode, record, snapshot, display; the recorder's audio face is the first
// audio handler. A maker left empty, or returning null, leaves its place out
// of the chain. The display handler is a CShowVideo drawing into the target
// that makeRenderTarget gives for the pane window (an offscreen one when it
// is empty or gives none).
struct PipelineFactory {
  using VideoMaker = std::function<std::shared_ptr<IVideoDo>(const HandlerContext&)>;
  using RecorderMaker = std::function<RecorderHandlers(const HandlerContext&)>;
  // Returns the camera's decoder for the codec of `firstFrame`, or null when
  // that codec is not decoded (its frames are then consumed without output).
  using AudioDecoderMaker = std::function<std::unique_ptr<IAudioDecoder>(const mc::media::AudioFormat& firstFrame)>;

  VideoMaker makeDecoder;
  RecorderMaker makeRecorder;
  VideoMaker makeSnapshot;
  AudioDecoderMaker makeAudioDecoder;
  RenderTargetFactory makeRenderTarget;
  // The speakers, shared by all cameras; null when the program has none.
  std::shared_ptr<IPcmOutput> soundOutput;
  // Folder of snapshots and recordings, asked each time a file is made.
  std::function<std::string()> captureFolder;
  // Live panes join it so that an overloaded processor degrades them
  // gracefully; null for playback and exports, which need every picture.
  std::shared_ptr<DecodeGovernor> governor;
};

// The program's pipeline: CDecodeDo, the recorder, CPictrueDo and CShowVideo
// drawing into what `renderTargets` makes, the camera audio decoders and the
// sound output (AudioLogic). Snapshots and recordings go to the folder
// `captureFolder` names when each file is made.
PipelineFactory defaultPipelineFactory(std::function<std::string()> captureFolder,
                                       RenderTargetFactory renderTargets = {});

// The display's target for `window`: what the factory's makeRenderTarget
// gives, else an offscreen target.
std::unique_ptr<IRenderTarget> renderTargetFor(const PipelineFactory& factory, mc::WindowHandle window);
