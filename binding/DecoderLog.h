#pragma once
// The video decoder library's log without its note of a packet that gave no picture ("no frame!"):
// a packet that carries only the stream's configuration (as a stream starts, and again at each switch
// of the picture's stream) makes the H.264 decoder say so, although nothing is wrong; the session's own
// checks report pictures that never come. Every other message of the library goes out as it writes it.
// Threads: `quietNoPictureNotes` once, on the main thread before any decoder runs; the filter itself
// runs on whichever thread the library logs from and keeps no state.

namespace Tessera {

void quietNoPictureNotes();

}  // namespace Tessera
