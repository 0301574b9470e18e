#include <gtest/gtest.h>
#include <opus/opus_custom.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

#include "binding/AACStream.h"
#include "binding/OpusStream.h"
#include "binding/PlatformAudio.h"
#include "device/audio/AudioOutputUnit.h"
#include "device/audio/AudioSession.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/Wait.h"
#include "tests/support/WavReader.h"

namespace {

using farview::device::AudioCategory;
using farview::device::AudioOutputUnit;
using farview::device::AudioRoute;
using farview::device::AudioSession;
using farview::test::readFile;
using farview::test::ScratchDir;
using Tessera::Platform;
using Tessera::PlatformAudio;
using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

// Serves its packets in order (once, or round and round), as the session client's queue would.
class PacketSource final : public Tessera::PlatformAudioStreamDataSource {
 public:
  explicit PacketSource(std::vector<Bytes> packets, bool loop = false) : m_packets(std::move(packets)), m_loop(loop) {}

  void nextPacket(void* buffer, int* size) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_calls;
    if (m_next == m_packets.size() && m_loop) {
      m_next = 0;
    }
    if (m_next == m_packets.size()) {
      m_dry = true;
      *size = 0;
    } else {
      const Bytes& packet = m_packets[m_next++];
      *size = std::min(*size, static_cast<int>(packet.size()));
      std::memcpy(buffer, packet.data(), *size);
      ++m_pulled;
    }
    farview::test::wakeWaiters();
  }

  bool waitUntilDry() {
    return farview::test::waitUntil(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          return m_dry;
        },
        20s);
  }
  bool waitForPulls(int count, std::chrono::milliseconds timeout = 20s) {
    return farview::test::waitUntil([&] { return pulled() >= count; }, timeout);
  }
  int pulled() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pulled;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  const std::vector<Bytes> m_packets;
  const bool m_loop;
  size_t m_next = 0;
  int m_pulled = 0;
  int m_calls = 0;
  bool m_dry = false;
};

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " -loglevel error -y").c_str()), 0) << command;
}

struct AacClip {
  Bytes config;               // the AudioSpecificConfig, from the first ADTS header
  std::vector<Bytes> packets;  // the raw frames, ADTS headers stripped
  std::vector<int16_t> reference;  // ffmpeg's own s16le decode of the same packets
};

// A 1 kHz sine encoded by ffmpeg into ADTS, split into raw packets, and decoded by ffmpeg for reference.
void makeAacClip(const ScratchDir& scratch, int rate, const std::string& layout, unsigned channels, AacClip& clip) {
  std::string pan = "pan=" + layout;
  for (unsigned channel = 0; channel < channels; ++channel) pan += "|c" + std::to_string(channel) + "=c0";
  const std::string adts = scratch.file("clip.aac");
  const std::string pcm = scratch.file("reference.pcm");
  run("ffmpeg -f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(rate) +
      ":duration=0.3 -af \"" + pan + "\" -c:a aac -f adts " + adts);
  run("ffmpeg -i " + adts + " -f s16le " + pcm);
  const Bytes stream = readFile(adts);
  for (size_t at = 0; at + 7 <= stream.size();) {
    const unsigned char* h = stream.data() + at;
    ASSERT_TRUE(h[0] == 0xFF && (h[1] & 0xF0) == 0xF0) << "ADTS sync at " << at;
    const size_t headerBytes = (h[1] & 0x01) ? 7 : 9;
    const size_t frameBytes = (h[3] & 0x03) << 11 | h[4] << 3 | h[5] >> 5;
    ASSERT_TRUE(frameBytes > headerBytes && at + frameBytes <= stream.size());
    if (clip.config.empty()) {
      const unsigned objectType = (h[2] >> 6) + 1;
      const unsigned frequencyIndex = (h[2] >> 2) & 0x0F;
      const unsigned channels = (h[2] & 0x01) << 2 | h[3] >> 6;
      clip.config = {static_cast<unsigned char>(objectType << 3 | frequencyIndex >> 1),
                     static_cast<unsigned char>((frequencyIndex & 1) << 7 | channels << 3)};
    }
    clip.packets.emplace_back(h + headerBytes, h + frameBytes);
    at += frameBytes;
  }
  const Bytes raw = readFile(pcm);
  clip.reference.resize(raw.size() / 2);
  std::memcpy(clip.reference.data(), raw.data(), clip.reference.size() * 2);
}

struct CeltClip {
  Bytes header;
  std::vector<Bytes> packets;
  std::vector<int16_t> reference;  // the packets decoded by a libopus decoder of the same mode
};

Bytes opusHeader(int32_t rate, int32_t channels, int32_t frameSize) {
  Bytes header = {'O', 'P', 'U', 'S'};
  for (int32_t value : {rate, channels, frameSize}) {
    for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<unsigned char>(value >> shift));
  }
  return header;
}

// A 1 kHz sine, 0.3 s, CELT at 48000 Hz, 2 channels, 960 frames per packet.
CeltClip makeCeltClip() {
  constexpr int RATE = 48000, CHANNELS = 2, FRAME = 960, PACKETS = 15;
  CeltClip clip;
  clip.header = opusHeader(RATE, CHANNELS, FRAME);
  int error = 0;
  OpusCustomMode* mode = opus_custom_mode_create(RATE, FRAME, &error);
  OpusCustomEncoder* encoder = opus_custom_encoder_create(mode, CHANNELS, &error);
  OpusCustomDecoder* decoder = opus_custom_decoder_create(mode, CHANNELS, &error);
  std::vector<int16_t> pcm(FRAME * CHANNELS);
  std::vector<int16_t> decoded(FRAME * CHANNELS);
  for (int p = 0; p < PACKETS; ++p) {
    for (int i = 0; i < FRAME; ++i) {
      const double t = static_cast<double>(p * FRAME + i) / RATE;
      const auto sample = static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 1000 * t)));
      pcm[i * CHANNELS] = pcm[i * CHANNELS + 1] = sample;
    }
    Bytes packet(1275);
    const int bytes = opus_custom_encode(encoder, pcm.data(), FRAME, packet.data(), static_cast<int>(packet.size()));
    packet.resize(std::max(bytes, 0));
    const int frames = opus_custom_decode(decoder, packet.data(), static_cast<int>(packet.size()), decoded.data(), FRAME);
    clip.reference.insert(clip.reference.end(), decoded.begin(), decoded.begin() + std::max(frames, 0) * CHANNELS);
    clip.packets.push_back(std::move(packet));
  }
  opus_custom_decoder_destroy(decoder);
  opus_custom_encoder_destroy(encoder);
  opus_custom_mode_destroy(mode);
  return clip;
}

// The amplitude of one channel's component at `frequency` (Goertzel), over frames [from, from + count).
double toneAmplitude(const std::vector<int16_t>& samples, unsigned channels, double rate, double frequency,
                     size_t from, size_t count) {
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + count; ++i) {
    const double s = samples[i * channels] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / static_cast<double>(count);
}

// The recording holds exactly the reference, then nothing but silence; the tone is at 1 kHz.
void expectPlayedExactly(const farview::test::WavData& wav, const std::vector<int16_t>& reference,
                         double expectedAmplitude) {
  ASSERT_GE(wav.samples.size(), reference.size());
  size_t firstDifference = 0;
  while (firstDifference < reference.size() && wav.samples[firstDifference] == reference[firstDifference]) {
    ++firstDifference;
  }
  EXPECT_EQ(firstDifference, reference.size()) << "first differing sample";
  EXPECT_TRUE(std::all_of(wav.samples.begin() + reference.size(), wav.samples.end(), [](int16_t s) { return s == 0; }));

  const size_t frames = reference.size() / wav.channels;
  const size_t from = 2048;  // past the encoder's start-up
  ASSERT_GT(frames, from + 4096);
  const double tone = toneAmplitude(wav.samples, wav.channels, wav.sampleRate, 1000, from, frames - from);
  EXPECT_NEAR(tone, expectedAmplitude, expectedAmplitude * 0.2);
  for (double other : {440.0, 2500.0, 5000.0}) {
    EXPECT_LT(toneAmplitude(wav.samples, wav.channels, wav.sampleRate, other, from, frames - from), tone * 0.05)
        << other << " Hz";
  }
}

// Plays every packet through a stream made from `header` into a WAV file, destroys the stream once
// the source has run dry, and returns the recording.
std::optional<farview::test::WavData> playToWav(const Bytes& header, const std::vector<Bytes>& packets,
                                                const std::string& wavPath) {
  AudioSession::shared().setOutputRoute(AudioRoute::wavFile(wavPath, 8.0));
  PlatformAudio audio;
  PacketSource source(packets);
  const unsigned stream = audio.createStream(header.data(), static_cast<int>(header.size()), &source);
  EXPECT_NE(stream, Platform::INVALID_HANDLE);
  EXPECT_TRUE(audio.playStream(stream));
  EXPECT_EQ(AudioSession::shared().category(), AudioCategory::MediaPlayback);
  EXPECT_TRUE(source.waitUntilDry());
  audio.destroyStream(stream);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);
  EXPECT_EQ(source.pulled(), static_cast<int>(packets.size()));
  return farview::test::readWav(wavPath);
}

class PlatformAudioTest : public testing::Test {
 protected:
  void SetUp() override { AudioSession::shared().setCategory(AudioCategory::Ambient); }
  void TearDown() override { AudioSession::shared().setOutputRoute(AudioRoute::automatic()); }

  ScratchDir m_scratch;
};

TEST_F(PlatformAudioTest, AacPlaysExactlyWhatFfmpegDecodes) {
  struct Case {
    int rate;
    std::string layout;
    unsigned channels;
  };
  for (const Case& c : {Case{44100, "stereo", 2}, Case{48000, "7.1", 8}}) {
    SCOPED_TRACE(c.layout);
    AacClip clip;
    ASSERT_NO_FATAL_FAILURE(makeAacClip(m_scratch, c.rate, c.layout, c.channels, clip));
    const std::optional<farview::test::WavData> wav =
        playToWav(clip.config, clip.packets, m_scratch.file("out-" + c.layout + ".wav"));
    EXPECT_EQ(AudioSession::shared().category(), AudioCategory::Ambient);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->channels, c.channels);
    EXPECT_EQ(wav->sampleRate, static_cast<unsigned>(c.rate));
    expectPlayedExactly(*wav, clip.reference, 4096);  // ffmpeg's sine is at 1/8 of full scale
  }
}

TEST_F(PlatformAudioTest, CeltPlaysExactlyWhatLibopusDecodes) {
  const CeltClip clip = makeCeltClip();
  const std::optional<farview::test::WavData> wav = playToWav(clip.header, clip.packets, m_scratch.file("out.wav"));
  // Destroying a CELT stream leaves the category as it was.
  EXPECT_EQ(AudioSession::shared().category(), AudioCategory::MediaPlayback);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2u);
  EXPECT_EQ(wav->sampleRate, 48000u);
  expectPlayedExactly(*wav, clip.reference, 8000);
}

TEST_F(PlatformAudioTest, RefusesBadHeadersThenAcceptsAGoodOne) {
  AudioSession::shared().setOutputRoute(AudioRoute::null());
  struct Case {
    const char* what;
    Bytes header;
    bool makesAStream;  // a stream object is constructed (and takes a handle) before it is refused
  };
  const Case cases[] = {
      {"16 bytes not beginning with OPUS", Bytes{'O', 'P', 'U', 'X', 0x80, 0xBB, 0, 0, 2, 0, 0, 0, 0xC0, 3, 0, 0}, false},
      {"three-byte AAC configuration", {0x12, 0x10, 0x00}, true},
      {"one byte", {0x12}, true},
      {"no bytes", {}, true},
      {"object type 0", {0x02, 0x10}, true},
      {"object type 10", {0x52, 0x10}, true},
      {"object type 31", {0xFA, 0x10}, true},
      {"object type 7, which the decoder cannot play", {0x3A, 0x10}, true},
      {"frequency index 13", {0x16, 0x90}, true},
      {"frequency index 15", {0x17, 0x90}, true},
      {"channel configuration 0", {0x12, 0x00}, true},
      {"channel configuration 8", {0x12, 0x40}, true},
      {"channel configuration 15", {0x12, 0x78}, true},
      {"CELT rate 7999", opusHeader(7999, 2, 960), true},
      {"CELT rate 96001", opusHeader(96001, 2, 960), true},
      {"CELT negative rate", opusHeader(-48000, 2, 960), true},
      {"CELT 0 channels", opusHeader(48000, 0, 960), true},
      {"CELT 3 channels", opusHeader(48000, 3, 960), true},
      {"CELT frame size 38", opusHeader(48000, 2, 38), true},
      {"CELT frame size 1026", opusHeader(48000, 2, 1026), true},
      {"CELT odd frame size", opusHeader(48000, 2, 961), true},
      {"CELT huge frame size", opusHeader(48000, 2, 0x7FFFFFFF), true},
      {"CELT frames shorter than 1 ms", opusHeader(96000, 2, 40), true},
      // Modes the codec library would have to compute: one it fails to make (and then frees pointers
      // it never set), one whose first packet would stop the process (more than 21 bands).
      {"CELT 8000 Hz, 200 samples", opusHeader(8000, 2, 200), true},
      {"CELT 44100 Hz, 512 samples", opusHeader(44100, 2, 512), true},
      {"CELT 48000 Hz, 512 samples", opusHeader(48000, 1, 512), true},
  };
  PlatformAudio audio;
  PacketSource source({});
  unsigned nextHandle = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(audio.createStream(c.header.data(), static_cast<int>(c.header.size()), &source), Platform::INVALID_HANDLE);
    EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);  // the unit made for the failed first stream is gone again
    nextHandle += c.makesAStream ? 1 : 0;
  }
  const Bytes celt = opusHeader(48000, 2, 960);
  const Bytes aac = {0x12, 0x10};
  EXPECT_EQ(audio.createStream(celt.data(), 16, &source), nextHandle);
  EXPECT_EQ(audio.createStream(aac.data(), 2, &source), nextHandle + 1);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 1);
  audio.destroyStream(nextHandle);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 1);
  audio.destroyStream(nextHandle + 1);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);
  // The next creation makes a new unit; handles go on counting.
  EXPECT_EQ(audio.createStream(aac.data(), 2, &source), nextHandle + 2);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 1);
}

TEST_F(PlatformAudioTest, StreamsAreSizedByTheirHeaders) {
  PacketSource source({});
  struct AacCase {
    Bytes config;
    double rate;
    unsigned channels;
    unsigned framesPerPacket;
  };
  for (const AacCase& c : {AacCase{{0x12, 0x10}, 44100, 2, 1024}, AacCase{{0x12, 0x38}, 44100, 8, 1024},
                           AacCase{{0x13, 0x0C}, 24000, 1, 960}}) {
    Tessera::AACStream stream(1, c.config.data(), 2, &source);
    ASSERT_TRUE(stream.setUpSucceeded()) << c.channels;
    EXPECT_EQ(stream.outputFormat(), (farview::device::AudioStreamFormat{c.rate, c.channels}));
    EXPECT_EQ(stream.framesPerPacket(), c.framesPerPacket);
    EXPECT_EQ(stream.inputBufferBytes(), static_cast<int>(768 * c.channels));
  }
  const Bytes header = opusHeader(48000, 2, 960);
  Tessera::OpusStream celt(2, header.data(), &source);
  ASSERT_TRUE(celt.setUpSucceeded());
  EXPECT_EQ(celt.outputFormat(), (farview::device::AudioStreamFormat{48000, 2}));
  EXPECT_EQ(celt.packetBufferBytes(), 7680u);
}

// Renders one period straight from a stream, as the unit's render thread would.
std::vector<int16_t> renderPeriod(Tessera::AudioStream& stream, unsigned frames) {
  const unsigned channels = stream.outputFormat().channels;
  std::vector<int16_t> samples(frames * channels, 0x5555);
  farview::device::AudioBuffer buffer{channels, frames * channels * 2, samples.data()};
  EXPECT_EQ(stream.render(0, frames, buffer), 0);
  EXPECT_EQ(buffer.byteSize, frames * channels * 2);
  return samples;
}

bool silent(const std::vector<int16_t>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; });
}

TEST_F(PlatformAudioTest, BadPacketsEndTheCallbackWithSilence) {
  const CeltClip celt = makeCeltClip();
  std::mt19937 random(11);
  std::vector<Bytes> garbage;
  for (int i = 0; i < 100; ++i) {
    Bytes packet(random() % 3000);
    for (unsigned char& byte : packet) byte = static_cast<unsigned char>(random());
    garbage.push_back(std::move(packet));
  }
  const Bytes aacConfig = {0x12, 0x10};

  // A packet the CELT decoder rejects (longer than any CELT packet) ends the callback; the next one plays.
  PacketSource celtSource({Bytes(1500, 0x42), celt.packets[5]});
  Tessera::OpusStream opus(1, celt.header.data(), &celtSource);
  ASSERT_TRUE(opus.setUpSucceeded());
  EXPECT_TRUE(silent(renderPeriod(opus, 1024)));
  EXPECT_FALSE(silent(renderPeriod(opus, 480)));
  EXPECT_EQ(celtSource.pulled(), 2);

  // Garbage of any length never crashes either decoder, and every period comes back whole.
  PacketSource aacGarbage(garbage), celtGarbage(garbage);
  Tessera::AACStream aac(2, aacConfig.data(), 2, &aacGarbage);
  Tessera::OpusStream opusAgain(3, celt.header.data(), &celtGarbage);
  ASSERT_TRUE(aac.setUpSucceeded() && opusAgain.setUpSucceeded());
  const int logLevel = av_log_get_level();
  av_log_set_level(AV_LOG_FATAL);  // the decoder complains about every bad packet
  for (int i = 0; i < 101; ++i) {  // a packet per period at most, and one more call to find none
    renderPeriod(aac, 1024);
    renderPeriod(opusAgain, 1024);
  }
  av_log_set_level(logLevel);
  EXPECT_TRUE(aacGarbage.waitUntilDry());
  EXPECT_TRUE(celtGarbage.waitUntilDry());
}

TEST_F(PlatformAudioTest, DestroyingAStreamLeavesTheOthersPlaying) {
  AudioSession::shared().setOutputRoute(AudioRoute::null(16.0));
  const CeltClip clip = makeCeltClip();
  PlatformAudio audio;
  PacketSource first(clip.packets, true), second(clip.packets, true), third(clip.packets, true);
  const unsigned a = audio.createStream(clip.header.data(), 16, &first);
  const unsigned b = audio.createStream(clip.header.data(), 16, &second);
  ASSERT_TRUE(a && b);

  // The playing stream goes while another exists: the unit stops rendering it and stays for the other.
  ASSERT_TRUE(audio.playStream(a));
  ASSERT_TRUE(first.waitForPulls(3));
  audio.destroyStream(a);
  const int callsAfterDestroy = first.calls();
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 1);
  ASSERT_TRUE(audio.playStream(b));
  ASSERT_TRUE(second.waitForPulls(3));
  EXPECT_EQ(first.calls(), callsAfterDestroy);

  // A newer stream takes the unit over; destroying the older one must not stop it.
  const unsigned c = audio.createStream(clip.header.data(), 16, &third);
  ASSERT_TRUE(audio.playStream(c));
  audio.destroyStream(b);
  const int pulledAfterDestroy = third.pulled();
  ASSERT_TRUE(third.waitForPulls(pulledAfterDestroy + 3));
  EXPECT_EQ(AudioSession::shared().category(), AudioCategory::MediaPlayback);
  audio.destroyStream(c);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);
}

TEST_F(PlatformAudioTest, NoSoundDeviceIsNeverFatal) {
  const Bytes aac = {0x12, 0x10};
  PacketSource source({});
  PlatformAudio audio;

  // No device: no stream, no unit, no handle used.
  AudioSession::shared().setOutputRoute(AudioRoute::alsa("farview_no_such_device"));
  EXPECT_EQ(audio.createStream(aac.data(), 2, &source), Platform::INVALID_HANDLE);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);

  // A device that fails to start: play answers false and the stream can still be destroyed.
  AudioSession::shared().setOutputRoute(AudioRoute::wavFile(m_scratch.file("missing/folder/out.wav")));
  const unsigned stream = audio.createStream(aac.data(), 2, &source);
  EXPECT_EQ(stream, 1u);
  EXPECT_FALSE(audio.playStream(stream));
  EXPECT_EQ(AudioSession::shared().category(), AudioCategory::Ambient);
  audio.destroyStream(stream);
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);

  EXPECT_FALSE(audio.playStream(Platform::INVALID_HANDLE));
  EXPECT_FALSE(audio.playStream(42));
  audio.destroyStream(Platform::INVALID_HANDLE);
  audio.destroyStream(42);
  EXPECT_EQ(audio.maxQueuedPackets(stream), 43);
}

// Two sessions' worth of streams made, played and destroyed from two threads while the unit renders.
TEST(AudioThreads, StreamsComeAndGoWhileTheUnitRenders) {
  AudioSession::shared().setOutputRoute(AudioRoute::null(32.0));
  ScratchDir scratch;
  AacClip aac;
  ASSERT_NO_FATAL_FAILURE(makeAacClip(scratch, 44100, "stereo", 2, aac));
  const CeltClip celt = makeCeltClip();
  PlatformAudio audio;

  auto session = [&](bool useAac) {
    for (int round = 0; round < 12; ++round) {
      auto source = std::make_unique<PacketSource>(useAac ? aac.packets : celt.packets, true);
      const Bytes& header = useAac ? aac.config : celt.header;
      const unsigned stream = audio.createStream(header.data(), static_cast<int>(header.size()), source.get());
      ASSERT_NE(stream, Platform::INVALID_HANDLE);
      ASSERT_TRUE(audio.playStream(stream));
      // The other thread's stream may take the unit over meanwhile; then this one is not pulled.
      source->waitForPulls(1 + round % 3, 100ms);
      audio.destroyStream(stream);
      // The source goes right after the destroy, as the session client's queue does.
    }
  };
  std::thread first(session, true);
  std::thread second(session, false);
  first.join();
  second.join();
  EXPECT_EQ(AudioOutputUnit::liveUnits(), 0);
  AudioSession::shared().setOutputRoute(AudioRoute::automatic());
}

}  // namespace
