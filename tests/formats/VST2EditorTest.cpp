// The VST2 editor embedded as Ardour embeds it, on an X server of the test's own: the host makes a window, calls
// effEditOpen with its id (and its Display in value) from an editor thread of its own, idles the editor from that
// thread every 40 ms, and closes it there. Skipped where Xvfb cannot be started.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

#include "PrivateXServer.h"
#include "platform/formats/vst2/VST2Lite.h"

// After gtest and our own declarations: Xlib defines macros (None, Bool, ...) that clash with their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
  return opcode == 1 /* audioMasterVersion */ ? 2400 : 0;
}

// The children of a window, with their names and sizes.
struct Child
{
  Window id;
  std::string name;
  int width, height;
};

std::vector<Child> Children(Display* display, Window parent)
{
  XSync(display, False);
  Window root = 0, up = 0, *list = nullptr;
  unsigned count = 0;
  std::vector<Child> children;
  if (!XQueryTree(display, parent, &root, &up, &list, &count)) return children;
  for (unsigned i = 0; i < count; ++i)
  {
    char* name = nullptr;
    XFetchName(display, list[i], &name);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, list[i], &attributes);
    children.push_back({list[i], name ? name : "", attributes.width, attributes.height});
    if (name) XFree(name);
  }
  if (list) XFree(list);
  return children;
}
} // namespace

TEST(VST2Editor, EmbedsInTheHostWindowAndIdlesOnTheHostsEditorThread)
{
  PrivateXServer server;
  if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
  setenv("DISPLAY", server.Name().c_str(), 1);

  void* module = dlopen(KORLIN_BINARY_DIR "/modules/Korlin4.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(module, nullptr) << dlerror();
  AEffect* effect = reinterpret_cast<VSTPluginMainProc>(dlsym(module, "VSTPluginMain"))(Host);
  ASSERT_NE(effect, nullptr);
  auto call = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr)
  { return effect->dispatcher(effect, opcode, 0, value, ptr, 0.f); };
  call(0 /* effOpen */);

  // The host's side: its own connection and the window it offers as parent.
  Display* display = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(display, nullptr);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);

  // Everything editor-side on one thread that is not the test's, as Ardour's X thread does it.
  intptr_t opened = 0;
  int width = 0, height = 0;
  std::vector<Child> whileOpen, afterClose;
  std::thread editorThread(
      [&]
      {
        opened = call(14 /* effEditOpen */, reinterpret_cast<intptr_t>(display),
                      reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
        ERect* rect = nullptr;
        if (call(13 /* effEditGetRect */, 0, &rect) && rect)
        {
          width = rect->right - rect->left;
          height = rect->bottom - rect->top;
        }
        for (int i = 0; i < 10; ++i)
        {
          call(19 /* effEditIdle */);
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        whileOpen = Children(display, parent);
        call(15 /* effEditClose */);
        afterClose = Children(display, parent);
      });
  // Meanwhile the host's other threads read parameters and save the state.
  for (int i = 0; i < 20; ++i)
  {
    effect->getParameter(effect, 12);
    void* chunk = nullptr;
    EXPECT_GT(call(23 /* effGetChunk */, 0, &chunk), 0);
  }
  editorThread.join();

  EXPECT_EQ(opened, 1);
  EXPECT_EQ(width, 872);
  EXPECT_EQ(height, 632);
  ASSERT_EQ(whileOpen.size(), 1u) << "the editor's window is not a child of the host's";
  EXPECT_EQ(whileOpen[0].name, "Korlin4");
  EXPECT_EQ(whileOpen[0].width, 872);
  EXPECT_EQ(whileOpen[0].height, 632);
  EXPECT_TRUE(afterClose.empty()) << "the editor's window outlived effEditClose";

  call(1 /* effClose */);
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
  dlclose(module);
}
