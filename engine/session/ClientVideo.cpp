/*
 * Bridges the session client and its VideoDecoder: builds the decoder, turns received Packets into
 * VideoPackets and forwards the display's frame hold and release.
 */
#include "engine/session/ClientVideo.h"

#include <exception>

#include "engine/session/Client.h"
#include "engine/session/Packet.h"
#include "engine/video/VideoDecoder.h"

VideoDecoder* createVideoDecoder(Client& client, const char* videoCodec) {
  try {
    return new VideoDecoder(client.handle(), videoCodec, client.supportsYuv);
  } catch (const std::exception&) {
    // Out of memory or threads: the session runs without video, and the receive thread drops it.
    return nullptr;
  }
}

void decodeVideoPacket(VideoDecoder& decoder, const Packet& packet) {
  VideoPacket video;
  // Assigning through the base reference copies only the PictureFields part of the packet; type
  // and payload are set one by one below.
  static_cast<PictureFields&>(video) = packet;
  video.type = packet.type;
  video.payload = packet.payload;
  video.payloadLength = packet.payloadLength;
  decoder.decode_packet(video);
}

DisplayFrame* lockVideoFrame(VideoDecoder& decoder) { return decoder.holdFrame(); }

void unlockVideoFrame(VideoDecoder& decoder) { decoder.releaseFrame(); }

void VideoDecoderDeleter::operator()(VideoDecoder* decoder) const { delete decoder; }
