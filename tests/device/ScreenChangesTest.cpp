/*
 * Checks when ScreenChanges reports that the screen must be composited again. It does before
 * anything is taken, after a view change has run through a driver step, and after an OpenGL
 * context presents. It does not after a render followed by taken(), or when time passes alone.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "device/gl/GlContext.h"
#include "device/present/ScreenChanges.h"
#include "device/ui/Screen.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

// A presenter composites the screen (and reads OpenGL pictures back) only after one of these changes.
TEST(ScreenChanges, ADisplayPassOrANewOpenGlPictureAndNothingElse) {
  test::UiFixture ui;
  Screen screen(ui.app);
  ScreenChanges changes(ui.app, screen);
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  auto gl = std::make_shared<View>(Rect(0, 0, 50, 50), Layer::Kind::OpenGl);
  ui.rootView().addSubview(gl);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  EXPECT_TRUE(changes.changed()) << "never taken";
  auto take = [&] {
    screen.render();
    // Render first, then mark taken, the order a presenter keeps.
    changes.taken();
  };
  take();
  ui.driver.settle();
  EXPECT_FALSE(changes.changed()) << "time passing alone";

  ui.rootView().setBackgroundColor(Color{1, 0, 0, 1});
  ui.driver.wait(InputDriver::kStepSeconds);
  EXPECT_TRUE(changes.changed()) << "a view changed";
  take();
  EXPECT_FALSE(changes.changed());

  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  context->present();
  EXPECT_TRUE(changes.changed()) << "a new OpenGL picture";
  take();
  EXPECT_FALSE(changes.changed());
  // The context is destroyed before ui, whose root view still holds gl, so the layer drops it
  // first.
  gl->layer().forgetContext(context.get());
}

}  // namespace
}  // namespace farview::device
