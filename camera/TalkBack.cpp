/*
 * Runs one talk-back session. StartTalk asks a type-2 camera for its speaker and opens a capture
 * whose receiver, OnCapturedPcm, copies each PCM buffer into a recycled record on the captured
 * queue. The speakThread loop wakes every kThreadSleepMs and, under sendLock_, sendQueued drains
 * the queue through encodeAndSend, which encodes with the encoder made on first use and hands
 * non-empty results to the camera; drained records go back to spareCaptured. EndTalk stops the
 * capture, drains the queue under the same lock and only then sends the talk end.
 */
#include "camera/TalkBack.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>
#include <cmath>
#include <cstring>

#include "camera/CCameraLogic.h"
#include "camera/CameraReplies.h"
#include "core/OLog.h"
#include "core/OThread.h"

namespace mc {

namespace {

constexpr std::int32_t kAudioTypeG711 = 2;

// The encoder settings of the talk path: G.711 A-law, 8000 Hz, 16 bit, 64 kbit/s.
const AencSettings kTalkSettings{1, 8000, 16, 64000, {2, 1, 0, 0, 0}};

double rmsLevel(const std::uint8_t* pcm, std::uint32_t length) {
  // count is whole 16-bit little-endian samples; an odd last byte is ignored, and under 2 bytes
  // the level is 0 instead of a division by zero.
  const std::uint32_t count = length / 2;
  if (count == 0) return 0;
  double sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto sample = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    sum += static_cast<double>(sample) * sample;
  }
  return std::sqrt(sum / count) / 32768.0;
}

}  // namespace

TalkBack::TalkBack(std::shared_ptr<CCameraLogic> camera, CPCMRecording::InputFactory inputs)
    : camera_(std::move(camera)), inputs_(std::move(inputs)) {}

TalkBack::~TalkBack() {
  {
    // The capture, whose receiver calls back into this object, is stopped and released before the
    // encoding thread is stopped.
    std::lock_guard lock(recordingLock_);
    if (recording_) recording_->StopCapture();
    recording_.reset();
  }
  StopThread();
}

int TalkBack::audioType() const { return camera_ ? camera_->GetAudioType() : 0; }

std::string TalkBack::codecName() const { return audioType() == kAudioTypeG711 ? "G711A" : "AAC"; }

bool TalkBack::StartThread() {
  // The OThread is made on the first call only; later calls start the same one again.
  if (!speakThread_) speakThread_ = OThread::create();
  return speakThread_->start("speakThread", [this] { speakLoop(); });
}

void TalkBack::StopThread() {
  if (speakThread_) speakThread_->stop();
}

TalkStart TalkBack::StartTalk() {
  const int type = audioType();
  // Only a G.711 camera is asked for its speaker; for others talkIndex_ keeps its value.
  if (camera_ && type == kAudioTypeG711) {
    std::int32_t index = 0;
    const int answer = camera_->RequestTalk(index);
    if (answer == -1) return TalkStart::Refused;
    if (answer == 2) return TalkStart::Busy;
    talkIndex_ = index;
  }
  std::lock_guard lock(recordingLock_);
  // A capture left from an earlier start is stopped before its pointer is replaced.
  if (recording_) recording_->StopCapture();
  recording_ = std::make_shared<CPCMRecording>(inputs_);
  auto receiver = [this](const std::uint8_t* pcm, std::uint32_t length, std::uint32_t rate, std::int32_t bits,
                         std::int32_t channels) { OnCapturedPcm(pcm, length, rate, bits, channels); };
  if (type == kAudioTypeG711) recording_->SetupMono8k(kMonoBuffers, receiver);
  else recording_->SetupStereo8k(kStereoBuffers, receiver);
  if (!recording_->StartCapture()) {
    captureError_ = recording_->lastErrorText();
    recording_.reset();
    // The camera granted its speaker for nothing: give it back.
    if (camera_ && type == kAudioTypeG711) camera_->SendCommand(mc::relay::kTalkEnd);
    return TalkStart::NoMicrophone;
  }
  talking_ = true;
  if (camera_) camera_->talking = true;
  return TalkStart::Started;
}

void TalkBack::EndTalk() {
  {
    std::lock_guard lock(recordingLock_);
    if (recording_) recording_->StopCapture();
    recording_.reset();
  }
  {
    // What was captured goes out now, and nothing after the end command:
    // the camera refuses talk audio once its speaker is given back.
    std::lock_guard send(sendLock_);
    sendQueued();
    talking_ = false;
  }
  // The level drops to 0 so stats show silence once the talk has ended.
  level_ = 0;
  if (!camera_) return;
  camera_->talking = false;
  if (audioType() == kAudioTypeG711) camera_->SendCommand(mc::relay::kTalkEnd);
}

std::string TalkBack::captureError() const {
  std::lock_guard lock(recordingLock_);
  return captureError_;
}

void TalkBack::OnCapturedPcm(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t sampleRate,
                             std::int32_t bitsPerSample, std::int32_t channels) {
  // The level is taken before the limit check, so even dropped buffers update it.
  level_ = rmsLevel(pcm, length);
  {
    std::lock_guard lock(capturedLock_);
    // With a limit of 50 a buffer is dropped only when 51 already wait, so the queue can hold 51.
    if (captured.size() > kQueueLimit) {
      ++droppedCount_;
      return;
    }
  }
  StreamAudioDataPtr record;
  {
    std::lock_guard lock(spareLock_);
    if (!spareCaptured.empty()) {
      record = std::move(spareCaptured.back());
      spareCaptured.pop_back();
    }
  }
  if (!record) {
    record = std::make_shared<StreamAudioData>();
    ++recordsMade_;
  }
  record->set(length, sampleRate, bitsPerSample, channels);
  // The copy relies on set having given data at least length bytes.
  std::memcpy(record->data.get(), pcm, length);
  // Each record carries the talk index current when it was captured.
  record->talkIndex = talkIndex_;
  {
    std::lock_guard lock(capturedLock_);
    captured.push_back(std::move(record));
  }
  ++capturedCount_;
}

void TalkBack::speakLoop() {
  for (;;) {
    boost::this_thread::sleep_for(boost::chrono::milliseconds(kThreadSleepMs));
    // Holding sendLock_ keeps each drain from overlapping EndTalk's final drain.
    std::lock_guard send(sendLock_);
    sendQueued();
  }
}

void TalkBack::sendQueued() {
  // Everything waiting, in order: a late wake-up must not let the queue grow.
  for (;;) {
    StreamAudioDataPtr record;
    {
      std::lock_guard lock(capturedLock_);
      if (captured.empty()) break;
      record = std::move(captured.front());
      captured.pop_front();
    }
    encodeAndSend(record);
    // Clearing the encoded length matters: encodeAndSend sends only when it is above 0, so a
    // recycled record whose encoding fails is not sent again with stale bytes.
    record->encodedData = nullptr;
    record->encodedLength = 0;
    std::lock_guard lock(spareLock_);
    spareCaptured.push_back(std::move(record));
  }
}

void TalkBack::encodeAndSend(const StreamAudioDataPtr& record) {
  const std::uint8_t* output = nullptr;
  std::size_t outputLength = 0;
  if (audioType() == kAudioTypeG711) {
    if (!aenc_) {
      aenc_ = std::make_shared<CHI_AENC_ENC>();
      // On a failed Init the encoder is dropped and made again for the next record; this record
      // stays unsent.
      if (!aenc_->Init(&kTalkSettings)) {
        LOG_WARNING("the G.711 talk-back encoder cannot be set up; trying again with the next buffer");
        aenc_.reset();
      }
    }
    record->codec = 0;
    if (aenc_ && aenc_->Encode(record->data.get(), record->length, output, outputLength)) {
      record->encodedData = output;
      record->encodedLength = static_cast<std::uint32_t>(outputLength);
    }
  } else {
    if (!faac_) {
      faac_ = std::make_shared<FAACEncode>();
      // The AAC encoder takes the format of the first record; later records go through it whatever
      // their own format.
      if (!faac_->Init(static_cast<int>(record->sampleRate), record->bitsPerSample, record->channels)) {
        LOG_WARNING("the AAC talk-back encoder cannot be set up for %u Hz %d bit %d ch; trying again with the next buffer",
                    record->sampleRate, record->bitsPerSample, record->channels);
        faac_.reset();
      }
    }
    record->codec = 0;
    if (faac_ && faac_->Encode(record->data.get(), record->length, output, outputLength)) {
      record->encodedData = output;
      record->encodedLength = static_cast<std::uint32_t>(outputLength);
    }
  }
  // Nothing is sent or counted without a camera or encoded bytes.
  if (record->encodedLength > 0 && camera_) {
    camera_->SendTalkAudio(record);
    ++sentCount_;
    sentBytes_ += record->encodedLength;
  }
}

std::size_t TalkBack::queued() const {
  std::lock_guard lock(capturedLock_);
  return captured.size();
}

// Each counter is read on its own, so the values may come from slightly different moments.
TalkBack::Stats TalkBack::stats() const {
  Stats s;
  s.captured = capturedCount_;
  s.dropped = droppedCount_;
  s.sent = sentCount_;
  s.bytesSent = sentBytes_;
  s.recordsMade = recordsMade_;
  s.level = level_;
  return s;
}

}  // namespace mc
