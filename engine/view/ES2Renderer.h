#pragma once
// The OpenGL ES 2 renderer: planar YUV pictures as three luminance textures (Y, U, V), turned into
// colour by the fragment shader, in three texture sets used in rotation so that an upload never goes
// into the set the previous draw used. The loupe is a second program that samples the same textures.
// Shader contract (the sources come from the application's resources; this class compiles what it is
// given): attributes "Position" (0), "TexCoordIn" (1), "LoupeTexCoordIn" (2); vec4 uniforms
// "Translate" and "Scale" place the unit quad; samplers "TextureY", "TextureU", "TextureV" (units 0-2),
// "TextureLoupe" and "TextureLoupeMask" (units 3, 4); vec2 "TextureLimit" holds the largest u that
// stays inside the picture for the Y texture (x) and the U and V textures (y).
// Threads: main thread only, with the GL context current (see Renderer). Texture units 0 to 4 and the
// program, buffer and attribute bindings belong to this renderer between calls.

#include <vector>

#include "engine/view/GLRendererInitData.h"
#include "engine/view/Renderer.h"

namespace Tessera {

class Platform;

class ES2Renderer : public Renderer {
 public:
  // With the GL context current. Shader failures are logged through the platform; the renderer then
  // draws nothing.
  ES2Renderer(Platform* platform, const GLRendererInitData& data);
  // Waits for the graphics processor, then deletes every GL object it made. The context must be current.
  ~ES2Renderer() override;

  bool supportsYuv() override { return true; }
  void setViewport(int width, int height, float scale) override;
  void prepare(int textureWidth, int height, int pictureWidth) override;
  void clear() override;
  bool drawFrame(const FramePlanes* planes) override;
  void drawLoupe(float x, float y) override;
  void finish() override;

  float translateX() override { return m_frame.translateX; }
  void setTranslateX(float value) override { m_frame.translateX = value; }
  float translateY() override { return m_frame.translateY; }
  void setTranslateY(float value) override { m_frame.translateY = value; }
  float scaleX() override { return m_frame.scaleX; }
  void setScaleX(float value) override { m_frame.scaleX = value; }
  float scaleY() override { return m_frame.scaleY; }
  void setScaleY(float value) override { m_frame.scaleY = value; }

  // Draws a small black picture through the frame program and clears it again, then forgets it: the
  // renderer is as it was (no textures, nothing uploaded), but the driver has done the work it defers
  // to a program's first draw (compiling what it draws with), which would otherwise stall the first
  // picture of a stream and hold up the ones decoded behind it. Call once the viewport is set.
  void warmUp();

  // The number of texture sets remade so far (for tests and diagnostics).
  int textureGenerations() const { return m_textureGenerations; }

 private:
  static constexpr int kSets = 3;
  static constexpr int kFloatsPerVertex = 11;

  struct TextureSet {
    unsigned y = 0;
    unsigned u = 0;
    unsigned v = 0;
  };
  struct FrameUniforms {
    int textureY = -1;
    int textureU = -1;
    int textureV = -1;
    int translate = -1;
    int scale = -1;
    int textureLimit = -1;
  };
  struct LoupeUniforms : FrameUniforms {
    int textureLoupe = -1;
    int textureLoupeMask = -1;
  };

  void setupShaders(const GLRendererInitData& data);
  void logInfo(void (*readLog)(unsigned, int, int*, char*), unsigned object);
  unsigned compileShader(const std::string& source, unsigned type);
  // Links, or logs the info log and deletes the program; returns the program or 0.
  unsigned linkProgram(unsigned vertexShader, unsigned fragmentShader);
  void lookUpUniforms(unsigned program, FrameUniforms* uniforms);
  void deleteTextures();
  // Rewrites the frame quad with texture coordinates u from 0 to `end`.
  void writeFrameQuad(float end);
  void bindFrameAttributes();
  void setTransformUniforms(const FrameUniforms& uniforms, const QuadTransform& transform);
  // The rows of a plane as GL wants them (width bytes a row, no gaps): the plane itself when its line
  // size is the width, else a packed copy.
  const uint8_t* packedRows(const uint8_t* data, int lineSize, int width, int rows);

  Platform* m_platform;
  QuadTransform m_frame;
  int m_textureWidth = 0;
  int m_textureHeight = 0;
  int m_pictureWidth = 0;
  unsigned m_vertexBuffer = 0;
  unsigned m_indexBuffer = 0;
  TextureSet m_textures[kSets];
  int m_currentSet = 0;
  bool m_uploaded[kSets] = {false, false, false};
  FrameUniforms m_frameUniforms;
  unsigned m_frameProgram = 0;
  unsigned m_loupeTexture = 0;
  unsigned m_loupeMaskTexture = 0;
  unsigned m_loupeProgram = 0;
  float m_loupeQuad[4 * kFloatsPerVertex];
  QuadTransform m_loupe;
  LoupeUniforms m_loupeUniforms;
  std::vector<uint8_t> m_packed;
  int m_textureGenerations = 0;
};

}  // namespace Tessera
