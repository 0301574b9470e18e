#include "engine/session/ClientVideo.h"

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/Packet.h"

// The video decoder is made here. Until the decoder lands, a session runs without one: the handshake
// stores null and the receive thread drops video messages.
VideoDecoder* createVideoDecoder(Client&, const char*) { return nullptr; }

void decodeVideoPacket(VideoDecoder&, const Packet&) {
  // Unreachable before the decoder lands, since no decoder is ever made.
  TESSERA_ASSERT(!"no video decoder exists");
}

void VideoDecoderDeleter::operator()(VideoDecoder* decoder) const {
  // Nothing can be deleted here before the decoder lands, since nothing is made.
  TESSERA_ASSERT(decoder == nullptr);
}
