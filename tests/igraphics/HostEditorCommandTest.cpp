// korlin4-host editor --png: the module's editor written as a picture of the requested size.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
TEST(HostEditorCommand, WritesEditorPngAtBaseAndLargestSize)
{
  const std::string host = std::string(KORLIN_BINARY_DIR) + "/host/korlin4-host";
  struct stat st
  {
  };
  if (stat(host.c_str(), &st) != 0) GTEST_SKIP() << "korlin4-host is not built";
  struct Case
  {
    const char* args;
    int w, h;
  };
  for (const Case& k : {Case{"", 872, 632}, Case{"--size 2616x1896", 2616, 1896}, Case{"--scale 3", 2616, 1896}})
  {
    const std::string png = std::string(KORLIN_BINARY_DIR) + "/host_editor_test.png";
    const std::string cmd = host + " editor --png " + png + " " + k.args + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), k.w);
    EXPECT_EQ(cairo_image_surface_get_height(s), k.h);
    cairo_surface_destroy(s);
    std::remove(png.c_str());
  }
  EXPECT_NE(std::system((host + " editor > /dev/null 2>&1").c_str()), 0); // --png is required
}
} // namespace
