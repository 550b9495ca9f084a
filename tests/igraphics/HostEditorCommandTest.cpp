// korlin4-host editor --png: the module's editor written as a picture of the requested size.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
TEST(HostEditorCommand, WritesEditorPngAtBaseAndLargestSize)
{
  // The host's path comes from KORLIN_BINARY_DIR, which the build must define; when the file is
  // absent the test is skipped instead of failing.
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
  // The base size is 872x632, and both other requests must give three times that: 872*3 = 2616 and
  // 632*3 = 1896, whether asked for by size or by scale.
  for (const Case& k : {Case{"", 872, 632}, Case{"--size 2616x1896", 2616, 1896}, Case{"--scale 3", 2616, 1896}})
  {
    const std::string png = std::string(KORLIN_BINARY_DIR) + "/host_editor_test.png";
    // Output is discarded so that only the exit status and the written file are checked; with
    // empty args the command ends in a harmless extra space.
    const std::string cmd = host + " editor --png " + png + " " + k.args + " > /dev/null";
    // std::system returns 0 only when the shell ran the command and it exited with status 0.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), k.w);
    EXPECT_EQ(cairo_image_surface_get_height(s), k.h);
    cairo_surface_destroy(s);
    // Every case writes to the same path, so the file is deleted to keep a later case from reading
    // an earlier picture when nothing new is written.
    std::remove(png.c_str());
  }
  EXPECT_NE(std::system((host + " editor > /dev/null 2>&1").c_str()), 0); // --png is required
}

// Pixels of a PNG, 0x00RRGGBB, row by row; empty when it cannot be read.
std::vector<uint32_t> ReadPixels(const std::string& png, int& w, int& h)
{
  // On a read failure w and h are left as the caller passed them, and the vector stays empty.
  std::vector<uint32_t> pixels;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
  {
    // Cairo requires a flush before its pixel data is read directly.
    cairo_surface_flush(s);
    w = cairo_image_surface_get_width(s);
    h = cairo_image_surface_get_height(s);
    // Rows can be padded past width*4 bytes, so each row is addressed through the stride; masking
    // with 0xFFFFFF drops the alpha byte of the native-endian ARGB32 word.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFFu);
  }
  // Cairo returns an error surface rather than null on failure, so destroying it is needed on both
  // paths.
  cairo_surface_destroy(s);
  return pixels;
}

TEST(HostEditorCommand, DrawsTheStateAPresetParametersAndAudioSetUp)
{
  const std::string host = std::string(KORLIN_BINARY_DIR) + "/host/korlin4-host";
  struct stat st
  {
  };
  if (stat(host.c_str(), &st) != 0) GTEST_SKIP() << "korlin4-host is not built";
  const std::string dir = std::string(KORLIN_BINARY_DIR) + "/host_editor_setup_test";
  const std::string quiet = " > /dev/null";
  // The demo writes input.wav into dir, and the audio renders below play it.
  ASSERT_EQ(std::system((host + " demo --seconds 1 --out " + dir + quiet).c_str()), 0);
  // The saved state is the one for preset 13; the render with --state must then equal the render
  // with --preset 13.
  ASSERT_EQ(std::system((host + " --preset 13 state save " + dir + "/state.bin" + quiet).c_str()), 0);

  // Each render overwrites the same PNG and sets w and h from it, so the size checks below see
  // only the last render.
  auto render = [&](const std::string& args, int& w, int& h)
  {
    const std::string png = dir + "/editor.png";
    const std::string cmd = host + " editor --png " + png + " --size 1100x750 " + args + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadPixels(png, w, h);
  };
  int w = 0, h = 0;
  const std::vector<uint32_t> plain = render("", w, h);
  const std::vector<uint32_t> state = render("--state " + dir + "/state.bin", w, h);
  const std::vector<uint32_t> preset = render("--preset 13", w, h);
  const std::vector<uint32_t> audio = render("--preset 13 --audio " + dir + "/input.wav", w, h);
  const std::vector<uint32_t> param = render("--preset 13 --param 12=-6", w, h);
  ASSERT_EQ(w, 1100);
  ASSERT_EQ(h, 750);
  ASSERT_EQ(plain.size(), audio.size());
  // The state holds preset 13: the same picture as loading the preset.
  EXPECT_EQ(state, preset);
  EXPECT_NE(preset, plain);
  // The analyser draws what played, inside the display; the output gain box shows the parameter.
  auto differing = [&](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int l, int t, int r, int bo)
  {
    int n = 0;
    for (int y = t; y < bo; ++y)
      for (int x = l; x < r; ++x)
        n += a[static_cast<size_t>(y * w + x)] != b[static_cast<size_t>(y * w + x)];
    return n;
  };
  // The analyser region is x 92..1018 and y 84..546, inside margins of 92, 82, 84 and 204 pixels.
  EXPECT_GT(differing(audio, preset, 92, 84, 1100 - 82, 750 - 204), 2000);
  // A 60x22 strip near the right edge, x 1030..1090 and y 397..419; setting parameter 12 to -6
  // must change at least one pixel there.
  EXPECT_GT(differing(param, preset, 1100 - 70, 397, 1100 - 10, 419), 0);
  // A state file that does not exist must make the command fail.
  EXPECT_NE(std::system((host + " editor --png " + dir + "/x.png --state " + dir + "/missing.bin > /dev/null 2>&1")
                            .c_str()),
            0);
  std::filesystem::remove_all(dir);
}

TEST(HostEditorCommand, AudioPlaysThroughTheOpenEditorInEveryFormat)
{
  const std::string host = std::string(KORLIN_BINARY_DIR) + "/host/korlin4-host";
  struct stat st
  {
  };
  if (stat(host.c_str(), &st) != 0) GTEST_SKIP() << "korlin4-host is not built";
  const std::string dir = std::string(KORLIN_BINARY_DIR) + "/host_editor_audio_test";
  const std::string quiet = " > /dev/null";
  ASSERT_EQ(std::system((host + " demo --seconds 1 --out " + dir + quiet).c_str()), 0);
  // Each plugin format is rendered twice, silent and playing; SCOPED_TRACE labels any failure with
  // the format.
  for (const char* format : {"vst3", "vst2", "aax"})
  {
    SCOPED_TRACE(format);
    auto render = [&](const std::string& args)
    {
      const std::string png = dir + "/editor-" + format + ".png";
      // The old picture is removed first, so a run that writes nothing yields no pixels and w and
      // h stay 0, which fails the size checks.
      std::remove(png.c_str());
      const std::string cmd = host + " --format " + format + " editor --png " + png + " " + args + quiet;
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
      int w = 0, h = 0;
      std::vector<uint32_t> pixels = ReadPixels(png, w, h);
      EXPECT_EQ(w, 872);
      EXPECT_EQ(h, 632);
      return pixels;
    };
    const std::vector<uint32_t> silent = render("--preset 13");
    const std::vector<uint32_t> played = render("--preset 13 --audio " + dir + "/input.wav");
    ASSERT_EQ(silent.size(), played.size());
    // 872*632 = 551104 pixels, the base size with no size option.
    ASSERT_EQ(played.size(), size_t{872 * 632});
    // The analyser inside the display shows what played.
    int differing = 0;
    // The margins are the same as in the 1100x750 test, which gives x 92..790 and y 84..428 here.
    for (int y = 84; y < 632 - 204; ++y)
      for (int x = 92; x < 872 - 82; ++x)
        differing += silent[static_cast<size_t>(y * 872 + x)] != played[static_cast<size_t>(y * 872 + x)];
    EXPECT_GT(differing, 2000);
  }
  std::filesystem::remove_all(dir);
}
} // namespace
