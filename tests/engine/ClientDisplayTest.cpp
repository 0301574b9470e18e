#include <gtest/gtest.h>

#include <thread>

#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/support/TestPlatform.h"

namespace {

using farview::test::TestPlatform;

// Whether another thread finds the client's display mutex free.
bool displayMutexIsFree(Client& client) {
  bool free = false;
  std::thread other([&] {
    free = client.displayMutex.try_lock();
    if (free) client.displayMutex.unlock();
  });
  other.join();
  return free;
}

TEST(ClientDisplayThreads, LockBeforeTheHandshakeGivesNullAndHoldsTheDisplayUntilUnlock) {
  TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  Client& record = Client::from(client);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(client_lock_display_data(client), nullptr);
    EXPECT_FALSE(displayMutexIsFree(record));
    client_unlock_display_data(client);
    EXPECT_TRUE(displayMutexIsFree(record));
  }
  client_destroy(client);
}

TEST(ClientDisplay, AccessorsReadTheDisplayedFrame) {
  TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  DisplayFrame& frame = Client::from(client).displayFrame;
  frame.number = 7;
  frame.width = 1280;
  frame.height = 720;
  frame.stride = 1344;
  frame.sourceX = -3;
  frame.sourceY = 40;
  frame.sourceWidth = 1024;
  frame.sourceHeight = 600;
  frame.destinationWidth = 2048;
  frame.destinationHeight = 1200;
  frame.topWindow = 5;
  EXPECT_EQ(client_frame_count(client), 7);
  EXPECT_EQ(client_frame_width(client), 1280);
  EXPECT_EQ(client_frame_height(client), 720);
  EXPECT_EQ(client_frame_line_width(client), 1344);
  EXPECT_EQ(client_host_src_x(client), -3);
  EXPECT_EQ(client_host_src_y(client), 40);
  EXPECT_EQ(client_host_src_width(client), 1024);
  EXPECT_EQ(client_host_dest_width(client), 2048);
  EXPECT_EQ(client_host_dest_height(client), 1200);
  EXPECT_EQ(client_host_top_window(client), 5);

  client_supports_yuv(client, false);
  EXPECT_FALSE(Client::from(client).supportsYuv);
  client_supports_yuv(client, true);
  EXPECT_TRUE(Client::from(client).supportsYuv);
  client_destroy(client);
}

}  // namespace
