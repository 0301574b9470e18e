#include "engine/session/ClientVideo.h"

#include "engine/session/Client.h"
#include "engine/video/VideoDecoder.h"

VideoDecoder* createVideoDecoder(Client& client, const char* videoCodec) {
  return new VideoDecoder(client.handle(), videoCodec, client.supportsYuv);
}

DisplayFrame* lockVideoFrame(VideoDecoder& decoder) { return decoder.lockFrame(); }

void unlockVideoFrame(VideoDecoder& decoder) { decoder.unlockFrame(); }

void VideoDecoderDeleter::operator()(VideoDecoder* decoder) const { delete decoder; }
