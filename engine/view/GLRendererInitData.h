#pragma once
// What the platform view hands to the OpenGL ES 2 renderer: the loupe's two images and the three
// shader sources ("vertex.glsl", "fragment.glsl", "loupe_fragment.glsl" of the application's resources).
// The renderer copies what it needs during its constructor; the caller keeps ownership of everything.
// Threads: main thread, during the renderer's construction only.

#include <cstdint>
#include <string>

namespace Tessera {

struct GLRendererInitData {
  // One RGBA picture: width x height x 4 bytes (R, G, B, A with colour premultiplied by alpha, as a
  // device bitmap holds it; rows top to bottom, no padding). A missing picture is 0 x 0.
  class Image {
   public:
    virtual int width() = 0;
    virtual int height() = 0;
    virtual const uint8_t* pixels() = 0;

   protected:
    ~Image() = default;  // owned and freed by the platform view, never through this interface
  };

  Image* loupeImage = nullptr;      // the loupe's frame, drawn over the magnified picture
  Image* loupeMaskImage = nullptr;  // where the magnified picture shows (its alpha)
  std::string vertexShader;
  std::string fragmentShader;
  std::string loupeFragmentShader;
};

}  // namespace Tessera
