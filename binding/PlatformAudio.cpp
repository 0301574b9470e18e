/*
 * Owns the audio output unit and the engine's decoding streams under one mutex. createStream
 * builds the unit when first needed and an Opus or AAC stream from the header. playStream points
 * the unit's render callback at one stream at a time, and destroyStream stops the unit only for
 * the rendering stream. The unit is disposed whenever no streams remain.
 */
#include "binding/PlatformAudio.h"

#include <algorithm>
#include <cstring>

#include "binding/AACStream.h"
#include "binding/OpusStream.h"
#include "device/audio/AudioOutputUnit.h"
#include "device/audio/AudioSession.h"
#include "engine/platform/Base.h"

namespace Tessera {

using farview::device::AUDIO_OK;
using farview::device::AudioCategory;
using farview::device::AudioOutputUnit;
using farview::device::AudioSession;

PlatformAudio::PlatformAudio() = default;

PlatformAudio::~PlatformAudio() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The unit goes first so that its render thread can no longer reach a stream.
  disposeUnit();
  m_streams.clear();
}

unsigned PlatformAudio::createStream(const void* header, int headerLength, PlatformAudioStreamDataSource* source) {
  TESSERA_NON_NULL(source);
  const unsigned char* bytes = static_cast<const unsigned char*>(header);
  // A null header or negative length counts as an empty header, which takes the AAC branch below.
  if (bytes == nullptr || headerLength < 0) {
    headerLength = 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_audioUnit) {
    auto unit = std::make_unique<AudioOutputUnit>();
    if (unit->initialize() != AUDIO_OK) {
      return Platform::INVALID_HANDLE;  // no sound device: the session goes on without sound
    }
    m_audioUnit = std::move(unit);
  }

  std::unique_ptr<AudioStream> stream;
  // A 16-byte header not beginning with "OPUS" makes no stream; every other length goes to
  // AACStream. The handle counter advances even when set-up then fails, so a failed handle is
  // never reused.
  if (headerLength == OpusStream::HEADER_BYTES) {
    if (std::memcmp(bytes, "OPUS", 4) == 0) {
      stream = std::make_unique<OpusStream>(m_nextHandle++, bytes, source);
    }
  } else {
    stream = std::make_unique<AACStream>(m_nextHandle++, bytes, headerLength, source);
  }
  if (stream && stream->setUpSucceeded()) {
    const unsigned handle = stream->handle();
    m_streams.push_back(std::move(stream));
    return handle;
  }
  stream.reset();
  // When no other stream exists, the unit is disposed again, so a failed create leaves no unit
  // behind.
  if (m_streams.empty()) {
    disposeUnit();
  }
  return Platform::INVALID_HANDLE;
}

void PlatformAudio::destroyStream(unsigned stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = find(stream);
  if (it == m_streams.end()) {
    return;
  }
  AudioStream& doomed = **it;
  // Only the stream the unit renders is stopped: one that a newer stream took over is unreachable
  // already, and stopping the unit would silence the newer one.
  if (&doomed == m_rendering) {
    m_audioUnit->stop();
    m_audioUnit->setRenderCallback(nullptr, nullptr);
    m_rendering = nullptr;
    if (doomed.restoresAmbientCategory()) {
      AudioSession::shared().setCategory(AudioCategory::Ambient);
    }
  }
  m_streams.erase(it);
  if (m_streams.empty()) {
    disposeUnit();
  }
}

bool PlatformAudio::playStream(unsigned stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = find(stream);
  if (it == m_streams.end()) {
    return false;
  }
  AudioStream& player = **it;
  if (&player == m_rendering && m_audioUnit->isRunning()) {
    return true;
  }
  // The unit renders one stream at a time; this one takes it over in its own format.
  m_audioUnit->stop();
  m_rendering = nullptr;
  if (m_audioUnit->setStreamFormat(player.outputFormat()) != AUDIO_OK ||
      m_audioUnit->setRenderCallback(&PlatformAudio::renderCallback, &player) != AUDIO_OK) {
    // On failure, m_rendering stays null, so the stream that rendered before remains stopped as
    // well.
    m_audioUnit->setRenderCallback(nullptr, nullptr);
    return false;
  }
  if (m_audioUnit->start() != AUDIO_OK) {
    m_audioUnit->setRenderCallback(nullptr, nullptr);
    return false;
  }
  m_rendering = &player;
  // The category changes only after start succeeded. destroyStream sets it back to ambient for a
  // stream whose restoresAmbientCategory is true.
  AudioSession::shared().setCategory(AudioCategory::MediaPlayback);
  return true;
}

int PlatformAudio::maxQueuedPackets(unsigned) { return MAX_QUEUED_PACKETS; }

int PlatformAudio::renderCallback(void* context, uint64_t sampleTime, unsigned frameCount,
                                  farview::device::AudioBuffer& buffer) {
  // context is the stream pointer given to setRenderCallback in playStream.
  return TESSERA_NON_NULL(static_cast<AudioStream*>(context))->render(sampleTime, frameCount, buffer);
}

std::vector<std::unique_ptr<AudioStream>>::iterator PlatformAudio::find(unsigned stream) {
  return std::find_if(m_streams.begin(), m_streams.end(),
                      [stream](const std::unique_ptr<AudioStream>& s) { return s->handle() == stream; });
}

void PlatformAudio::disposeUnit() {
  if (m_audioUnit) {
    m_audioUnit->stop();
    m_audioUnit->uninitialize();
    m_audioUnit.reset();
  }
  // Cleared even without a unit, so no pointer to a stream outlives the unit.
  m_rendering = nullptr;
}

}  // namespace Tessera
