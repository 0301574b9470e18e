/*
 * Checks the display handover between the decoder and a drawing thread through the C client API.
 * client_lock_display_data takes the client's display mutex and returns the plane pointers of the
 * latest picture, or null when there is none, and client_unlock_display_data releases the mutex.
 * The frame getters and client_frame_displayed are read between the two calls. The mutex is probed
 * from a helper thread. The second test feeds real H.264 units straight into the client's decoder,
 * then checks the copied geometry and the frame report the session server receives.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "engine/video/VideoDecoder.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestPlatform.h"

namespace {

using farview::test::Bytes;
using farview::test::PeerProcess;
using farview::test::TestPlatform;

// Whether another thread finds the client's display mutex free.
bool displayMutexIsFree(Client& client) {
  bool free = false;
  // The probe runs on a separate thread because the lock under test is held by the test thread
  // itself; only another thread's attempt shows whether it is taken.
  std::thread other([&] {
    free = client.displayMutex.try_lock();
    // A successful probe releases the lock at once, so probing leaves the mutex as it found it.
    if (free) client.displayMutex.unlock();
  });
  other.join();
  return free;
}

TEST(ClientDisplayThreads, LockBeforeTheHandshakeGivesNullAndHoldsTheDisplayUntilUnlock) {
  TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  Client& record = Client::from(client);
  // Two rounds show that a lock returning null still holds the mutex, and that lock and unlock can
  // be repeated.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(client_lock_display_data(client), nullptr);
    EXPECT_FALSE(displayMutexIsFree(record));
    client_unlock_display_data(client);
    EXPECT_TRUE(displayMutexIsFree(record));
  }
  client_destroy(client);
}

// The decoder's pool stays held from the lock to the unlock, also when the lock found no picture: the
// decoder could not publish the pictures below otherwise.
TEST(ClientDisplayThreads, LockCopiesTheDecodersPictureAndTheReportCarriesItsTimes) {
  TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  Client& record = Client::from(client);
  const auto peer = PeerProcess::sessionServer();
  ASSERT_TRUE(client_connect(client, "127.0.0.1", peer->port(), "token"));
  ASSERT_TRUE(client_handshake(client, 800, 600, false, "AACP", "AVC1"));
  ASSERT_TRUE(record.videoDecoder);

  // Right after the handshake the decoder has no picture yet, so the lock returns null but the
  // mutex stays held.
  EXPECT_EQ(client_lock_display_data(client), nullptr);
  EXPECT_FALSE(displayMutexIsFree(record));
  client_unlock_display_data(client);
  EXPECT_TRUE(displayMutexIsFree(record));

  // Two pictures of real libx264 output, handed over as the receive thread does.
  const auto stream = farview::test::mediaFile(
      "display-64x48.h264",
      "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -c:v libx264 -threads 1 -bf 0 -profile:v baseline "
      "-pix_fmt yuv420p");
  // Each unit takes the next timestamp from this base, so lastTimestamp ends as the final unit's,
  // which the frame report must echo.
  const uint64_t firstTimestamp = 0x0A0B0C0D00000000ull;
  uint64_t lastTimestamp = 0;
  int index = 0;
  for (const Bytes& nal : farview::test::annexBNalUnits(farview::test::readFile(stream))) {
    // The low five bits of a NAL unit's first byte are its H.264 type; only type 5, an IDR slice,
    // gets packet type 1.
    const int unitType = nal[0] & 0x1F;
    if (unitType != 1 && unitType != 5 && unitType != 7 && unitType != 8) continue;  // slices and parameter sets
    const Bytes payload = farview::test::withLengthPrefix(nal);
    VideoPacket packet;
    packet.type = unitType == 5 ? 1 : 0;
    // The geometry values are distinct, and one is negative, so each getter below can be matched
    // to its own field.
    packet.topWindow = 3;
    packet.sourceX = -2;
    packet.sourceY = 5;
    packet.sourceWidth = 1024;
    packet.sourceHeight = 768;
    packet.destinationWidth = 2048;
    packet.destinationHeight = 1536;
    packet.serverTimestamp = lastTimestamp = firstTimestamp + index++;
    packet.payload = payload.data();
    packet.payloadLength = static_cast<uint32_t>(payload.size());
    record.videoDecoder->decode_packet(packet);
  }
  // Waiting for idle makes sure the last picture is published before the lock reads it.
  record.videoDecoder->waitUntilIdle();

  uint8_t** planes = client_lock_display_data(client);
  ASSERT_NE(planes, nullptr);
  EXPECT_FALSE(displayMutexIsFree(record));
  EXPECT_NE(planes[0], nullptr);
  EXPECT_EQ(client_frame_count(client), 1);
  EXPECT_EQ(client_frame_width(client), 64);
  EXPECT_EQ(client_frame_height(client), 48);
  // The line width may exceed the 64-pixel picture width when rows are padded.
  EXPECT_GE(client_frame_line_width(client), 64);
  EXPECT_EQ(client_host_src_x(client), -2);
  EXPECT_EQ(client_host_src_y(client), 5);
  EXPECT_EQ(client_host_src_width(client), 1024);
  EXPECT_EQ(client_host_dest_width(client), 2048);
  EXPECT_EQ(client_host_dest_height(client), 1536);
  EXPECT_EQ(client_host_top_window(client), 3);
  // The display reports the picture while it still holds it.
  client_frame_displayed(client);
  // The times are copied while the mutex is held, because after the unlock the decoder may replace
  // the display frame.
  const DisplayFrame shown = record.displayFrame;
  client_unlock_display_data(client);
  EXPECT_TRUE(displayMutexIsFree(record));

  const Json::Value report = peer->waitForMessage("f");
  ASSERT_FALSE(report.isNull());
  EXPECT_EQ(report["server_timestamp"].asUInt64(), lastTimestamp);
  EXPECT_EQ(report["latency"].asUInt64(), shown.decodeEnd - shown.receiptTime);
  EXPECT_EQ(report["decode_start"].asUInt64(), shown.decodeStart);
  client_destroy(client);
}

}  // namespace
