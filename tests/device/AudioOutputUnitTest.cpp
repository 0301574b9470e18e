/*
 * Checks AudioOutputUnit against routes set on the process-wide AudioSession: a WAV file it
 * writes, null routes and a missing ALSA device. Each test picks a route first, then drives the
 * unit through initialize, optional setStreamFormat, setRenderCallback, start and stop, checking
 * the status codes on the way. The render callbacks reach their test object through the context
 * pointer. Renderer counts calls and wakes waiters, so a test can block until enough periods have
 * been rendered. The fixture's TearDown restores the automatic route so one test's route does not
 * carry into the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device/audio/AudioOutputUnit.h"
#include "device/audio/AudioSession.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThreadProbe.h"
#include "tests/support/Wait.h"
#include "tests/support/WavReader.h"

namespace {

using namespace farview::device;
using farview::test::ScratchDir;
using namespace std::chrono_literals;

// The number of frames in each render call. sampleTime advances by this much per period, which the
// ramp and the WAV checks rely on.
constexpr unsigned PERIOD = AudioOutputUnit::FRAMES_PER_PERIOD;

// Counts render calls and lets a test wait for a number of them.
struct Renderer {
  std::atomic<int> calls{0};

  // Runs on the audio thread. The atomic count plus the wake let waitUntil on the test thread see
  // the new value.
  void count() {
    ++calls;
    farview::test::wakeWaiters();
  }
  int callCount() { return calls; }
  bool waitForCalls(int n) {
    return farview::test::waitUntil([&] { return calls >= n; });
  }
};

// Each sample holds its frame number (mod 2^15) plus 100 × its channel; the third period is cut short.
int rampCallback(void* context, uint64_t sampleTime, unsigned frameCount, AudioBuffer& buffer) {
  // Samples are interleaved 16-bit values. Frame 5 of channel 2 sits at samples[5 * channels + 2]
  // and holds 5 + 200 = 205. With three channels the largest value is 29999 + 200, which still
  // fits in int16_t.
  auto* samples = static_cast<int16_t*>(buffer.data);
  for (unsigned frame = 0; frame < frameCount; ++frame) {
    for (unsigned channel = 0; channel < buffer.channels; ++channel) {
      samples[frame * buffer.channels + channel] = static_cast<int16_t>((sampleTime + frame) % 30000 + 100 * channel);
    }
  }
  // Applies only in the third period (sampleTime 2 × PERIOD): it shrinks the byte size to ten
  // frames of 2-byte samples per channel.
  if (sampleTime == 2 * PERIOD) {
    buffer.byteSize = 10 * 2 * buffer.channels;  // ten frames, the unit plays silence for the rest
  }
  // The fourth period fails before count(), so it never counts as a call.
  if (sampleTime == 3 * PERIOD) {
    return -1;  // a failed callback plays silence
  }
  static_cast<Renderer*>(context)->count();
  return 0;
}

int countingCallback(void* context, uint64_t, unsigned, AudioBuffer&) {
  static_cast<Renderer*>(context)->count();
  return 0;
}

class AudioOutputUnitTest : public testing::Test {
 protected:
  // The session is shared by every test in the process, so each test's route is undone here.
  void TearDown() override { AudioSession::shared().setOutputRoute(AudioRoute::automatic()); }
  ScratchDir m_scratch;
};

TEST_F(AudioOutputUnitTest, PlaysWhatTheCallbackRendersIntoTheWavSink) {
  const std::string path = m_scratch.file("out.wav");
  AudioSession::shared().setOutputRoute(AudioRoute::wavFile(path, 16.0));
  Renderer renderer;
  {
    AudioOutputUnit unit;
    ASSERT_EQ(unit.initialize(), AUDIO_OK);
    // 22050 Hz and three channels, set before start. The WAV header checked below must carry both.
    ASSERT_EQ(unit.setStreamFormat({22050, 3}), AUDIO_OK);
    ASSERT_EQ(unit.setRenderCallback(&rampCallback, &renderer), AUDIO_OK);
    ASSERT_EQ(unit.start(), AUDIO_OK);
    // Once the unit is running its format is fixed, and the refused call leaves 22050 Hz and three
    // channels in place.
    EXPECT_EQ(unit.setStreamFormat({44100, 2}), AUDIO_ERR_NOT_WRITABLE);
    // Five counted calls mean at least six periods rendered: periods 0, 1, 2, 4 and 5 count, while
    // period 3 fails without counting. The six-period size check below depends on this.
    ASSERT_TRUE(renderer.waitForCalls(5));
    ASSERT_EQ(unit.stop(), AUDIO_OK);
  }  // disposing of the unit closes the file

  const std::optional<farview::test::WavData> wav = farview::test::readWav(path);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->sampleRate, 22050u);
  EXPECT_EQ(wav->channels, 3u);
  // The file holds whole periods of three samples per frame, including the period that rendered
  // only ten frames.
  ASSERT_EQ(wav->samples.size() % (PERIOD * 3), 0u);
  ASSERT_GE(wav->samples.size(), 6 * PERIOD * 3);
  for (size_t frame = 0; frame < wav->samples.size() / 3; ++frame) {
    // Silence runs from frame 2 × PERIOD + 10, just after the ten kept frames of the third period,
    // to the end of the failed fourth period.
    const bool silent = (frame >= 2 * PERIOD + 10 && frame < 4 * PERIOD);
    for (unsigned channel = 0; channel < 3; ++channel) {
      // Everywhere else the ramp shows through; for example, frame 7 of channel 1 reads 107.
      const int expected = silent ? 0 : static_cast<int>(frame % 30000 + 100 * channel);
      ASSERT_EQ(wav->samples[frame * 3 + channel], expected) << "frame " << frame << " channel " << channel;
    }
  }
}

TEST_F(AudioOutputUnitTest, StopWaitsForTheCallbackInProgress) {
  AudioSession::shared().setOutputRoute(AudioRoute::null());
  // Shared between the audio thread and this thread. entered and released change under the mutex;
  // finished is atomic because it is read after stop without the lock.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> finished{false};
  } gate;
  auto blocking = [](void* context, uint64_t, unsigned, AudioBuffer&) {
    Gate& g = *static_cast<Gate*>(context);
    std::unique_lock<std::mutex> lock(g.mutex);
    g.entered = true;
    g.changed.notify_all();
    // Holds the audio thread inside the callback until the releaser sets released.
    g.changed.wait(lock, [&] { return g.released; });
    g.finished = true;
    return 0;
  };
  AudioOutputUnit unit;
  ASSERT_EQ(unit.initialize(), AUDIO_OK);
  ASSERT_EQ(unit.setRenderCallback(blocking, &gate), AUDIO_OK);
  ASSERT_EQ(unit.start(), AUDIO_OK);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    // Makes sure a callback is in progress before stop is called. Ten seconds bounds the wait.
    ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.entered; }));
  }
  // Released once this thread waits inside stop for the callback to end.
  const pid_t stopping = farview::test::currentThreadId();
  // Releases the callback only after this thread is seen blocked on a futex inside stop. This
  // shows that stop waits for the callback instead of returning first.
  std::thread releaser([&] {
    EXPECT_TRUE(farview::test::waitUntil(
        [&] { return farview::test::isBlockedIn(stopping, farview::test::KernelWait::Futex); }));
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.released = true;
    gate.changed.notify_all();
  });
  EXPECT_EQ(unit.stop(), AUDIO_OK);
  // finished being set shows that stop returned only after the callback completed.
  EXPECT_TRUE(gate.finished);
  EXPECT_FALSE(unit.isRunning());
  // Joined last because the releaser also touches gate, which lives on this stack.
  releaser.join();
}

TEST_F(AudioOutputUnitTest, ReplacedCallbackIsNeverCalledAgain) {
  AudioSession::shared().setOutputRoute(AudioRoute::null(64.0));
  Renderer first;
  Renderer second;
  AudioOutputUnit unit;
  ASSERT_EQ(unit.initialize(), AUDIO_OK);
  ASSERT_EQ(unit.setRenderCallback(&countingCallback, &first), AUDIO_OK);
  ASSERT_EQ(unit.start(), AUDIO_OK);
  ASSERT_TRUE(first.waitForCalls(2));
  ASSERT_EQ(unit.setRenderCallback(&countingCallback, &second), AUDIO_OK);
  // Read after the replacing call has returned. From here on first must not be called again, so
  // its count stays put while second reaches three calls.
  const int firstCalls = first.callCount();
  ASSERT_TRUE(second.waitForCalls(3));
  EXPECT_EQ(first.callCount(), firstCalls);
  // The unit may stop and start again.
  ASSERT_EQ(unit.stop(), AUDIO_OK);
  // A restarted unit keeps the second callback.
  ASSERT_EQ(unit.start(), AUDIO_OK);
  ASSERT_TRUE(second.waitForCalls(second.callCount() + 2));
}

TEST_F(AudioOutputUnitTest, InterruptionSilencesTheUnitUntilItEnds) {
  AudioSession::shared().setOutputRoute(AudioRoute::null(64.0));
  std::vector<bool> notices;
  std::mutex noticesMutex;
  // The listener is called with true when an interruption begins and false when it ends. notices
  // is guarded because it is read here after those calls.
  const int listener = AudioSession::shared().addInterruptionListener([&](bool began) {
    std::lock_guard<std::mutex> lock(noticesMutex);
    notices.push_back(began);
  });
  Renderer renderer;
  AudioOutputUnit unit;
  ASSERT_EQ(unit.initialize(), AUDIO_OK);
  ASSERT_EQ(unit.setRenderCallback(&countingCallback, &renderer), AUDIO_OK);
  ASSERT_EQ(unit.start(), AUDIO_OK);
  ASSERT_TRUE(renderer.waitForCalls(2));

  AudioSession::shared().beginInterruption();
  EXPECT_TRUE(AudioSession::shared().isInterrupted());
  // Snapshot taken after the interruption has begun; the check below allows one more call.
  const int atBegin = renderer.callCount();
  // Checks that nothing happens for a while: dozens of periods at this clock speed.
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(renderer.callCount(), atBegin + 1);  // at most the callback already in progress

  AudioSession::shared().endInterruption();
  AudioSession::shared().endInterruption();  // a second end changes nothing
  ASSERT_TRUE(renderer.waitForCalls(renderer.callCount() + 3));
  // After removal, the begin and end below change the session but reach no listener. notices
  // should therefore hold exactly one true and one false, because the repeated end added nothing.
  AudioSession::shared().removeInterruptionListener(listener);
  AudioSession::shared().beginInterruption();
  AudioSession::shared().endInterruption();
  std::lock_guard<std::mutex> lock(noticesMutex);
  EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}

TEST_F(AudioOutputUnitTest, RefusesWhatItCannotDo) {
  AudioOutputUnit unit;
  // start is refused before initialize.
  EXPECT_EQ(unit.start(), AUDIO_ERR_UNINITIALIZED);
  // Zero and nine channels, 1000 Hz and 400000 Hz are each refused, and every refusal leaves the
  // default 44100 Hz stereo format.
  for (const AudioStreamFormat& format : {AudioStreamFormat{44100, 0}, AudioStreamFormat{44100, 9},
                                          AudioStreamFormat{1000, 2}, AudioStreamFormat{400000, 2}}) {
    EXPECT_EQ(unit.setStreamFormat(format), AUDIO_ERR_FORMAT_NOT_SUPPORTED);
  }
  EXPECT_EQ(unit.streamFormat(), (AudioStreamFormat{44100, 2}));

  // No such sound device: a clear failure, never fatal.
  AudioSession::shared().setOutputRoute(AudioRoute::alsa("farview_no_such_device"));
  EXPECT_EQ(unit.initialize(), AUDIO_ERR_NO_DEVICE);
  // A failed initialize leaves the unit uninitialized.
  EXPECT_EQ(unit.start(), AUDIO_ERR_UNINITIALIZED);

  // A WAV file that cannot be written fails the start.
  AudioSession::shared().setOutputRoute(AudioRoute::wavFile(m_scratch.file("missing/folder/out.wav")));
  // initialize succeeds with the WAV route; the missing folder shows up only at start.
  ASSERT_EQ(unit.initialize(), AUDIO_OK);
  EXPECT_EQ(unit.start(), AUDIO_ERR_DEVICE_FAILED);
  EXPECT_FALSE(unit.isRunning());
  // uninitialize still succeeds after the failed start.
  EXPECT_EQ(unit.uninitialize(), AUDIO_OK);
}

TEST(AudioSession, KeepsItsCategory) {
  // The shared session keeps the last category set, and each set is read back at once.
  AudioSession& session = AudioSession::shared();
  session.setCategory(AudioCategory::MediaPlayback);
  EXPECT_EQ(session.category(), AudioCategory::MediaPlayback);
  session.setCategory(AudioCategory::Ambient);
  EXPECT_EQ(session.category(), AudioCategory::Ambient);
}

}  // namespace
