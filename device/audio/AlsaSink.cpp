/*
 * Wraps one ALSA playback handle, opened by openDevice and closed by the destructor; open sets the
 * format, write blocks until every frame is taken, and close drops queued frames. ALSA's own error
 * printing is silenced once per process.
 */
#include "device/audio/AlsaSink.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "device/ProgramLine.h"

namespace farview::device {

namespace {

// ALSA prints its own diagnostics to stderr; a missing device is an ordinary outcome here.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaDiagnostics() {
  // A function-local static runs its initialiser once, even with several threads calling.
  static const bool silenced = [] {
    snd_lib_error_set_handler(&quietAlsa);
    return true;
  }();
  (void)silenced;
}

}  // namespace

bool AlsaSink::deviceExists() {
  silenceAlsaDiagnostics();
  int card = -1;
  // Starting from -1 asks for the first card; a result of -1 means there is none.
  return snd_card_next(&card) == 0 && card >= 0;
}

std::unique_ptr<AlsaSink> AlsaSink::openDevice(const std::string& name) {
  silenceAlsaDiagnostics();
  snd_pcm_t* pcm = nullptr;
  const int result = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (result < 0 || pcm == nullptr) {
    writeProgramLine("audio: cannot open ALSA device " + name + ": " + snd_strerror(result));
    return nullptr;
  }
  return std::unique_ptr<AlsaSink>(new AlsaSink(pcm));
}

AlsaSink::~AlsaSink() { snd_pcm_close(m_pcm); }

bool AlsaSink::open(const AudioStreamFormat& format) {
  const unsigned rate = static_cast<unsigned>(std::lround(format.sampleRate));
  // Lets ALSA resample (1) and asks for 0.1 s of latency (100000 µs); the rate is rounded, 44099.6
  // becoming 44100.
  const int result = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                        format.channels, rate, 1, 100000);
  if (result < 0) {
    writeProgramLine("audio: ALSA refuses " + std::to_string(rate) + " Hz, " + std::to_string(format.channels) +
                     " channels: " + snd_strerror(result));
    return false;
  }
  m_channels = format.channels;
  return true;
}

bool AlsaSink::write(const int16_t* samples, unsigned frames) {
  while (frames > 0) {
    snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, samples, frames);
    if (written < 0) {
      // An underrun or suspend is recovered quietly and the same frames are offered again; only an
      // unrecoverable error ends the write.
      written = snd_pcm_recover(m_pcm, static_cast<int>(written), 1);
      if (written < 0) {
        return false;
      }
      continue;
    }
    frames -= static_cast<unsigned>(written);
    // A partial write advances by frames times channels: 100 frames in stereo skip 200 samples.
    samples += static_cast<size_t>(written) * m_channels;
  }
  return true;
}

void AlsaSink::close() { snd_pcm_drop(m_pcm); }

}  // namespace farview::device
