// The editor entries of the module interface: the plug-in's editor rendered to a PNG, or run in an X11 window.

#include "platform/formats/IPlugFormatInstance.h"
#include "platform/igraphics/IGraphicsFactory.h"

namespace
{
IPlugWrapperBase* PlugOf(KorlinInstance* self)
{
  IPlugFormatInstance* instance = IPlugFormatInstance::FromABI(self);
  return instance ? instance->GetPlug() : nullptr;
}

int32_t AbiRenderEditorAfter(KorlinInstance* self, const char* pngPath, int32_t width, int32_t height, double scale,
                             void (*whileOpen)(void* context), void* context)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug || !pngPath || !*pngPath) return 0;
  try
  {
    std::function<void()> beforeDraw;
    if (whileOpen) beforeDraw = [whileOpen, context] { whileOpen(context); };
    return RenderEditorToPNG(*plug, pngPath, width, height, static_cast<float>(scale), beforeDraw) ? 1 : 0;
  }
  catch (...)
  {
    return 0;
  }
}

int32_t AbiRenderEditor(KorlinInstance* self, const char* pngPath, int32_t width, int32_t height, double scale)
{
  return AbiRenderEditorAfter(self, pngPath, width, height, scale, nullptr, nullptr);
}

int32_t AbiRunEditor(KorlinInstance* self, double seconds, void (*tick)(void* context), void* context)
{
  IPlugWrapperBase* plug = PlugOf(self);
  if (!plug) return 0;
  try
  {
    // The window's 20 ms timer is the plug-in's idle timer, then the host's tick.
    return RunEditorWindow(
               *plug,
               [plug, tick, context]
               {
                 plug->OnHostIdle();
                 if (tick) tick(context);
               },
               seconds)
               ? 1
               : 0;
  }
  catch (...)
  {
    return 0;
  }
}
} // namespace

void SetEditorEntries(KorlinInstance& abi)
{
  abi.renderEditor = AbiRenderEditor;
  abi.renderEditorAfter = AbiRenderEditorAfter;
  abi.runEditor = AbiRunEditor;
}
