#pragma once
// The geometry of one remote page as the application keeps it: its name, the source rectangle on the
// host display, the client offsets and the scale (plain fields, no clamping, read by the engine when it
// next draws, maps a touch or sends a viewport) and the orientation it was made for, in the device's
// values (0 unknown, 1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
// Threads: main thread only. No lock.

#include <memory>
#include <string>

#include "binding/PageInfoiOS.h"

class TesseraPageInfo : public std::enable_shared_from_this<TesseraPageInfo> {
 public:
  // A new page: name "", source rectangle and offsets 0, scale 1, the device's current orientation.
  static std::shared_ptr<TesseraPageInfo> pageInfo();

  ~TesseraPageInfo() = default;
  TesseraPageInfo(const TesseraPageInfo&) = delete;
  TesseraPageInfo& operator=(const TesseraPageInfo&) = delete;

  const std::string& name() const { return _private->name; }
  void setName(const std::string& name) { _private->name = name; }
  float srcX() const { return _private->srcX; }
  void setSrcX(float value) { _private->srcX = value; }
  float srcY() const { return _private->srcY; }
  void setSrcY(float value) { _private->srcY = value; }
  float srcWidth() const { return _private->srcWidth; }
  void setSrcWidth(float value) { _private->srcWidth = value; }
  float srcHeight() const { return _private->srcHeight; }
  void setSrcHeight(float value) { _private->srcHeight = value; }
  float clientOffsetX() const { return _private->clientOffsetX; }
  void setClientOffsetX(float value) { _private->clientOffsetX = value; }
  float clientOffsetY() const { return _private->clientOffsetY; }
  void setClientOffsetY(float value) { _private->clientOffsetY = value; }
  float scale() const { return _private->scale; }
  void setScale(float value) { _private->scale = value; }
  // Device orientation values; a value outside them is a programming error (logged, then asserted).
  int orientation() const;
  void setOrientation(int orientation);

  Tessera::PageInfoiOS& cppPageInfo() const { return *_private; }

 private:
  TesseraPageInfo();

  const std::unique_ptr<Tessera::PageInfoiOS> _private;
};
