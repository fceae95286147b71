/*
 * Captures talk-back PCM. A Setup call fixes the channels, buffer size and receiver. StartCapture
 * opens an input from the factory and starts it with a callback that passes only whole buffers to
 * the receiver. StopCapture takes the device out under the lock and stops it outside the lock. The
 * setup fields are not locked, so they must be set before StartCapture.
 */
#include "media/CPCMRecording.h"

#include "core/OLog.h"

CPCMRecording::CPCMRecording(InputFactory factory) : factory_(std::move(factory)) {
  if (!factory_) factory_ = [] { return createSoundInput(); };
}

CPCMRecording::~CPCMRecording() { StopCapture(); }

void CPCMRecording::setup(std::int32_t channels, std::uint32_t bufferSize, int bufferCount, OnPcm receiver) {
  channels_ = channels;
  bufferSize_ = bufferSize;
  bufferCount_ = bufferCount;
  onPcm_ = std::move(receiver);
}

// Buffer sizes are channels times bytes per channel: mono is 1 × 320, stereo 2 × 2048 = 4096.
void CPCMRecording::SetupMono8k(int bufferCount, OnPcm receiver) { setup(1, 1 * 320, bufferCount, std::move(receiver)); }

void CPCMRecording::SetupStereo8k(int bufferCount, OnPcm receiver) {
  setup(2, 2 * 2048, bufferCount, std::move(receiver));
}

bool CPCMRecording::StartCapture() {
  std::lock_guard lock(mutex_);
  if (device_) return false;
  if (bufferSize_ == 0) {
    lastErrorText_ = "capture started before its format was set up";
    return false;
  }
  // stopping_ is reset before the new device can call deliver.
  stopping_ = false;
  auto device = factory_();
  if (!device) {
    lastErrorText_ = "no capture device";
    return false;
  }
  const PcmFormat format{sampleRate_, bitsPerSample_, channels_};
  if (!device->start(format, bufferSize_, [this](const std::uint8_t* pcm, std::uint32_t length, const PcmFormat&) {
        deliver(pcm, length);
      })) {
    lastErrorText_ = device->lastError();
    LOG_WARNING("talk-back capture of %s in buffers of %u bytes through %s fails: %s", format.text().c_str(),
                bufferSize_, device->name(), lastErrorText_.c_str());
    return false;
  }
  device_ = std::move(device);
  return true;
}

void CPCMRecording::deliver(const std::uint8_t* pcm, std::uint32_t length) {
  // Buffers that arrive while the input is being stopped are neither handed
  // over nor counted; a short buffer is not a whole one.
  if (stopping_ || !onPcm_ || length != bufferSize_) return;
  onPcm_(pcm, length, sampleRate_, bitsPerSample_, channels_);
}

void CPCMRecording::StopCapture() {
  std::unique_ptr<ISoundInput> device;
  {
    std::lock_guard lock(mutex_);
    device = std::move(device_);
  }
  if (!device) return;
  // stopping_ is raised before stop(), so buffers still arriving during the stop are dropped.
  stopping_ = true;
  device->stop();
}

bool CPCMRecording::capturing() const {
  std::lock_guard lock(mutex_);
  return device_ != nullptr;
}

std::string CPCMRecording::lastErrorText() const {
  std::lock_guard lock(mutex_);
  return lastErrorText_;
}
