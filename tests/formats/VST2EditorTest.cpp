// The VST2 editor embedded as Ardour embeds it, on an X server of the test's own: the host makes a window, calls
// effEditOpen with its id (and its Display in value) from an editor thread of its own, idles the editor from that
// thread every 40 ms, and closes it there; and the sizes a host gives the editor's window. Skipped where Xvfb cannot
// be started.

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
// The sizes the plug-in asked of the host (audioMasterSizeWindow).
std::vector<std::pair<int, int>> gSizeRequests;

intptr_t Host(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
  if (opcode == 15 /* audioMasterSizeWindow */)
  {
    gSizeRequests.emplace_back(index, static_cast<int>(value));
    return 1;
  }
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

// The module's effect, opened as a host opens it, and the host's side of the editor: its own connection to the
// test's X server and the window it offers as parent.
class VST2Editor : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (server.Name().empty()) GTEST_SKIP() << "no X server could be started";
    setenv("DISPLAY", server.Name().c_str(), 1);
    module = dlopen(KORLIN_BINARY_DIR "/modules/Korlin4.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(module, nullptr) << dlerror();
    effect = reinterpret_cast<VSTPluginMainProc>(dlsym(module, "VSTPluginMain"))(Host);
    ASSERT_NE(effect, nullptr);
    Call(0 /* effOpen */);
    display = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(display, nullptr);
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  void TearDown() override
  {
    if (effect) Call(1 /* effClose */);
    if (display)
    {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
    if (module) dlclose(module);
  }
  intptr_t Call(int32_t opcode, intptr_t value = 0, void* ptr = nullptr)
  {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.f);
  }
  intptr_t OpenEditor()
  {
    return Call(14 /* effEditOpen */, reinterpret_cast<intptr_t>(display),
                reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  }
  std::pair<int, int> EditorRect()
  {
    ERect* rect = nullptr;
    if (!Call(13 /* effEditGetRect */, 0, &rect) || !rect) return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
  }

  PrivateXServer server;
  void* module = nullptr;
  AEffect* effect = nullptr;
  Display* display = nullptr;
  Window parent = 0;
};
} // namespace

TEST_F(VST2Editor, EmbedsInTheHostWindowAndIdlesOnTheHostsEditorThread)
{
  // Everything editor-side on one thread that is not the test's, as Ardour's X thread does it.
  intptr_t opened = 0;
  std::pair<int, int> size;
  std::vector<Child> whileOpen, afterClose;
  std::thread editorThread(
      [&]
      {
        opened = OpenEditor();
        size = EditorRect();
        for (int i = 0; i < 10; ++i)
        {
          Call(19 /* effEditIdle */);
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        whileOpen = Children(display, parent);
        Call(15 /* effEditClose */);
        afterClose = Children(display, parent);
      });
  // Meanwhile the host's other threads read parameters and save the state.
  for (int i = 0; i < 20; ++i)
  {
    effect->getParameter(effect, 12);
    void* chunk = nullptr;
    EXPECT_GT(Call(23 /* effGetChunk */, 0, &chunk), 0);
  }
  editorThread.join();

  EXPECT_EQ(opened, 1);
  EXPECT_EQ(size, (std::pair<int, int>(872, 632)));
  ASSERT_EQ(whileOpen.size(), 1u) << "the editor's window is not a child of the host's";
  EXPECT_EQ(whileOpen[0].name, "Korlin4");
  EXPECT_EQ(whileOpen[0].width, 872);
  EXPECT_EQ(whileOpen[0].height, 632);
  EXPECT_TRUE(afterClose.empty()) << "the editor's window outlived effEditClose";
}

TEST_F(VST2Editor, SizesTheHostGivesAreNotAskedBackAndOthersAreAskedOnce)
{
  ASSERT_EQ(OpenEditor(), 1);
  const std::vector<Child> children = Children(display, parent);
  ASSERT_EQ(children.size(), 1u);
  const Window editor = children[0].id;
  auto idle = [&]
  {
    for (int i = 0; i < 10; ++i)
    {
      Call(19 /* effEditIdle */);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  struct Case
  {
    int width, height;                      // what the host gives the editor's window
    std::pair<int, int> editor;             // the editor's size afterwards
    std::vector<std::pair<int, int>> asked; // what the plug-in asks of the host
  };
  const Case cases[] = {
      {1000, 700, {1000, 700}, {}},
      {500, 300, {872, 632}, {{872, 632}}}, // beyond the range: answered once with the size it took
      {2700, 700, {2616, 700}, {{2616, 700}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    gSizeRequests.clear();
    XResizeWindow(display, editor, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height));
    XSync(display, False);
    for (int i = 0; i < 20 && EditorRect() != c.editor; ++i)
      idle();
    idle();
    EXPECT_EQ(EditorRect(), c.editor);
    EXPECT_EQ(gSizeRequests, c.asked);
  }
  Call(15 /* effEditClose */);
}
