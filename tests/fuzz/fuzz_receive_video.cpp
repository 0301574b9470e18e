// Arbitrary server bytes, through a socket pair, into a session client whose receive loop feeds a
// live video decoder: picture and configuration messages go through the dispatch into decoding, and
// the published frame is read as the display reads it. The loop ends at the end of the stream with
// one clean-up; no crash, hang or leak on the way.
// Input: one mode byte (bit 0: Theora instead of H.264; bit 1: RGB frames instead of YUV), then the
// server's bytes.
// One client and one decoder per mode serve every input: making a decoder and opening its codec for
// each input would cost the sanitizers far more than the input itself. Each input starts with a
// configuration message, after which the decoder decodes nothing until the input's own configuration
// opens the codec afresh, so what an input decodes does not depend on the inputs before it. The
// client's packet buffer keeps its size from input to input (see fuzz_receive_dispatch).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/session/Client.h"
#include "engine/session/ClientReceive.h"
#include "engine/session/ClientStop.h"
#include "engine/session/ClientVideo.h"
#include "engine/session/Packet.h"
#include "engine/video/VideoDecoder.h"
#include "tests/fuzz/ServerBytes.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

farview::test::TestPlatform* g_platform = nullptr;
Client* g_client = nullptr;
// One decoder of each codec and frame format for the whole run, handed to the client for each input
// (see above); each keeps its own format, so that a frame it published for an earlier input is always
// of the format the display reads.
const std::atomic<bool> g_yuv{true};
const std::atomic<bool> g_rgb{false};
VideoDecoder* g_decoders[4] = {};

// Touches the bytes the display reads of the current frame, so that the sanitizers see a bad plane.
unsigned readFrame(Client& client, bool yuv) {
  unsigned sum = 0;
  std::lock_guard<std::mutex> lock(client.displayMutex);
  if (const DisplayFrame* f = lockVideoFrame(*client.videoDecoder)) {
    if (yuv) {
      for (int row = 0; row < f->height; ++row) sum += f->planes[0][row * f->stride + f->width - 1];
      for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < (f->height + 1) / 2; ++row) {
          sum += f->planes[plane][row * (f->stride / 2) + (f->width - 1) / 2];
        }
      }
    } else {
      const size_t bytes = size_t(f->width) * size_t(f->height) * 4;
      for (size_t i = 0; i < bytes; i += 61) sum += f->planes[0][i];
      sum += f->planes[0][bytes - 1];
    }
  }
  unlockVideoFrame(*client.videoDecoder);
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The client's log lines go to standard output; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  av_log_set_level(AV_LOG_QUIET);
  g_platform = new farview::test::TestPlatform();
  g_client = new Client(g_platform);
  for (int mode = 0; mode < 4; ++mode) {
    g_decoders[mode] = new VideoDecoder(g_client->handle(), (mode & 1) ? "THER" : "AVC1", (mode & 2) ? g_rgb : g_yuv);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > farview::fuzz::LARGEST_SERVER_INPUT) return -1;
  const bool yuv = (data[0] & 2) == 0;
  farview::fuzz::ServerBytes server(data + 1, size - 1);
  Client& client = *g_client;
  client.supportsYuv = yuv;
  VideoDecoder* decoder = g_decoders[data[0] & 3];
  {
    // The configuration message that makes the decoder forget the previous input's stream, then
    // the decoder goes to the client as the handshake's would.
    VideoPacket configuration;
    configuration.type = 2;
    decoder->decode_packet(configuration);
    std::lock_guard<std::mutex> lock(client.displayMutex);
    client.videoDecoder.reset(decoder);
  }
  client.socket.adopt(server.clientEnd);
  client.connected = true;

  receiveMessages(client);
  // Every picture queued is decoded, and the result read, before the session is cleaned up.
  client.videoDecoder->waitUntilIdle();
  volatile unsigned sink = readFrame(client, yuv);
  (void)sink;
  {
    // The clean-up deletes the decoder it finds; this one stays for the next input.
    std::lock_guard<std::mutex> lock(client.displayMutex);
    (void)client.videoDecoder.release();
  }
  cleanUpSession(client);
  if (client.connected || client.stop || client.audioHead != nullptr ||
      client.packetBufferCapacity > static_cast<int>(Packet::MAX_PAYLOAD_LENGTH)) {
    std::abort();
  }
  farview::test::HookRecorder::instance().clear();
  return 0;
}
