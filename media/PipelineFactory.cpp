/*
 * Builds the program's default pipeline factory from HandlerContext values. It also picks the
 * display target for a pane window, and falls back to an offscreen one when the factory has no
 * maker.
 */
#include "media/PipelineFactory.h"

#include "media/AudioDecoders.h"
#include "media/AudioLogic.h"
#include "media/CDecodeDo.h"
#include "media/CPictrueDo.h"
#include "media/OffscreenRenderTarget.h"
#include "media/RecodrDo.h"

PipelineFactory defaultPipelineFactory(std::function<std::string()> captureFolder, RenderTargetFactory renderTargets) {
  PipelineFactory factory;
  factory.makeDecoder = [](const HandlerContext& context) {
    return std::make_shared<CDecodeDo>(context.cameraRecord, context.videoState);
  };
  factory.makeRecorder = [](const HandlerContext& context) {
    auto recorder = std::make_shared<RecodrDo>(context.cameraRecord, context.videoState, context.captureFolder);
    // One RecodrDo fills both fields, so its video and audio faces share one file and one lock.
    return RecorderHandlers{recorder, recorder};
  };
  factory.makeSnapshot = [](const HandlerContext& context) {
    return std::make_shared<CPictrueDo>(context.cameraRecord, context.videoState, context.captureFolder);
  };
  factory.makeAudioDecoder = createAudioDecoder;
  factory.makeRenderTarget = std::move(renderTargets);
  factory.soundOutput = AudioLogic::instance();
  factory.captureFolder = std::move(captureFolder);
  return factory;
}

std::unique_ptr<IRenderTarget> renderTargetFor(const PipelineFactory& factory, mc::WindowHandle window) {
  if (factory.makeRenderTarget) {
    // A maker that returns null also falls through to the offscreen default.
    if (auto target = factory.makeRenderTarget(window)) return target;
  }
  // The default offscreen target pretends to be a 704 x 576 client area at (0, 0).
  return std::make_unique<OffscreenRenderTarget>();
}
