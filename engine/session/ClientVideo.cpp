#include "engine/session/ClientVideo.h"

#include "engine/platform/Base.h"
#include "engine/session/Client.h"

// The video decoder is made here. Until the decoder lands, a session runs without one: the handshake
// stores null and the receive thread drops video messages.
VideoDecoder* createVideoDecoder(Client&, const char*) { return nullptr; }

// Unreachable before the decoder lands, since no decoder is ever made.
DisplayFrame* lockVideoFrame(VideoDecoder&) {
  TESSERA_ASSERT(!"no video decoder exists");
  return nullptr;
}

void unlockVideoFrame(VideoDecoder&) { TESSERA_ASSERT(!"no video decoder exists"); }

void VideoDecoderDeleter::operator()(VideoDecoder* decoder) const {
  // Nothing can be deleted here before the decoder lands, since nothing is made.
  TESSERA_ASSERT(decoder == nullptr);
}
