// The display's side of the session client: the current frame held for drawing, and what the drawing
// reads of it. Threads: the main thread (the display tick). Locks: client_lock_display_data takes the
// display mutex, which stays held until client_unlock_display_data, and holds the decoder's current
// frame (the pool's lock is taken only for that hand-over, so the decoder goes on meanwhile); the
// decoder is made and deleted only under the display mutex, so it cannot change in between.

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/ClientVideo.h"
#include "engine/session/client.h"

void client_supports_yuv(ClientHandle handle, bool supportsYuv) {
  TESSERA_ASSERT_CLIENT(handle);
  Client::from(handle).supportsYuv = supportsYuv;
}

uint8_t** client_lock_display_data(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  client.displayMutex.lock();
  if (!client.videoDecoder) return nullptr;
  const DisplayFrame* frame = lockVideoFrame(*client.videoDecoder);
  if (frame == nullptr) return nullptr;
  client.displayFrame = *frame;
  return client.displayFrame.planes;
}

void client_unlock_display_data(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  if (client.videoDecoder) unlockVideoFrame(*client.videoDecoder);
  client.displayMutex.unlock();
}

// The accessors read the copy made by the last client_lock_display_data.
int client_frame_count(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.number;
}

int client_frame_width(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.width;
}

int client_frame_height(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.height;
}

int client_frame_line_width(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.stride;
}

int client_host_src_x(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.sourceX;
}

int client_host_src_y(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.sourceY;
}

int client_host_src_width(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.sourceWidth;
}

int client_host_dest_width(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.destinationWidth;
}

int client_host_dest_height(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.destinationHeight;
}

int client_host_top_window(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).displayFrame.host.topWindow;
}
