#pragma once
// Where the session client meets its video decoder: the handshake makes it, the receive thread hands
// it every video-path message, the display locks its current frame.

struct Client;
struct DisplayFrame;
struct Packet;
class VideoDecoder;

// Makes the video decoder for the client and the video codec ("AVC1", "THER"), which starts its
// decoder thread; null when none can be made.
VideoDecoder* createVideoDecoder(Client& client, const char* videoCodec);

// Hands one video-path message (types 0, 1, 2, 5 and 8 to 255) to the decoder, which copies what it
// keeps and ignores the types it does not use. Receive thread.
void decodeVideoPacket(VideoDecoder& decoder, const Packet& packet);

// Holds the decoder's current frame for the display and returns it, or null while none is published;
// the frame stays as it is until unlockVideoFrame, while the decoder goes on into the other slots.
// The display, under the client's display mutex.
DisplayFrame* lockVideoFrame(VideoDecoder& decoder);
void unlockVideoFrame(VideoDecoder& decoder);
