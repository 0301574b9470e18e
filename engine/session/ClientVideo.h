#pragma once
// Where the session client makes its video decoder.

struct Client;
class VideoDecoder;

// Makes the video decoder for the client and the video codec ("AVC1", "THER"), which starts its
// decoder thread; null when none can be made.
VideoDecoder* createVideoDecoder(Client& client, const char* videoCodec);
