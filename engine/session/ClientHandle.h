#pragma once
// The opaque handle of a session client, as seen outside the engine.
typedef void* ClientHandle;
