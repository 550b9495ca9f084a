// The user's preset list at a user's scale: 500, 2000 and 20000 preset files in the data folder. How long the first
// read of the folder takes (on the list's own thread), how long a click on the preset bar takes to open the menu the
// first time (the list never read) and once the list is read (the goal is well under 100 ms with 20000 files) and
// after one file changed, and how long the look at the folder that each click starts on the list's own thread takes
// until it is done (the folder listed and every file's stamp compared, nothing read).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorLayout.h"
#include "editor/MenusQZ.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/os/Paths.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"

namespace fs = std::filesystem;

namespace
{
// A data folder of its own per file count, made once per run and removed at exit.
struct PresetFolders
{
  ~PresetFolders()
  {
    for (const auto& [count, base] : bases)
      fs::remove_all(base);
  }
  // The data folder base with count presets in its Korlin4 folder.
  const fs::path& Base(int count)
  {
    auto found = bases.find(count);
    if (found != bases.end()) return found->second;
    std::string pattern = (fs::temp_directory_path() / "korlin-bench-presets-XXXXXX").string();
    const fs::path base = mkdtemp(pattern.data());
    const fs::path folder = base / "Korlin4";
    fs::create_directories(folder);
    std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
    std::vector<double> values(kNumParams);
    for (int i = 0; i < count; ++i)
    {
      // Presets that differ, as a user's do; written as SavePresetXML writes them, less its sync to the disk.
      for (int p = 0; p < kNumParams; ++p)
        values[static_cast<size_t>(p)] = plug->GetParam(p)->Value();
      values[static_cast<size_t>(BandParamIdx(i % kNumBands, kFilter_Gain))] = (i % 37) * 0.5 - 9.0;
      char name[64];
      std::snprintf(name, sizeof(name), "User preset %05d", i);
      std::ofstream(folder / (std::string(name) + ".qvs"), std::ios::binary)
          << IXMLParameters::MakeXMLString(*plug, values.data(), name);
    }
    return bases.emplace(count, base).first->second;
  }
  std::map<int, fs::path> bases;
};

PresetFolders& Folders()
{
  static PresetFolders folders;
  return folders;
}

// An instance with its editor open on the data folder of count presets, the list read once unless read is false.
struct OpenEditor
{
  explicit OpenEditor(int count, bool read = true)
  {
    os::SetLocalAppDataPathOverride(Folders().Base(count).string());
    plug.reset(MakePlug(InstanceInfo{}));
    ui = plug->OpenUI();
    ui->SetScript(&script);
    bar = dynamic_cast<IBPresetMenuQZ*>(ui->GetControlWithTag(kCtrlTagPresetMenu));
    if (!read) return;
    plug->mPresetStore.RescanUserPresets(*plug, plug->mPluginDataPath.Get());
    plug->mPresetStore.mUserPresets.WaitUntilRead();
  }
  ~OpenEditor()
  {
    plug->CloseUI();
    os::SetLocalAppDataPathOverride("");
  }
  // A click on the preset's name, as a person clicks: the rescan, the menu built and shown, then dismissed.
  int ClickName()
  {
    script.popupChoices.push_back({});
    ui->OnMouseDown(400, 18, IMouseMod(true));
    ui->OnMouseUp(400, 18, IMouseMod());
    return bar->GetMenu().NItems();
  }
  std::unique_ptr<Korlin4> plug;
  IGraphics* ui = nullptr;
  IBPresetMenuQZ* bar = nullptr;
  IDialogScript script;
};

void BM_UserPresetsFirstRead(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  const fs::path folder = Folders().Base(count) / "Korlin4";
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  for (auto _ : state)
  {
    UserPresetCache cache;
    cache.Refresh(*plug, folder.string());
    const size_t read = cache.WaitUntilRead()->presets.size();
    if (read != static_cast<size_t>(count)) state.SkipWithError("not every preset was read");
  }
}
BENCHMARK(BM_UserPresetsFirstRead)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PresetMenuOpensOnceRead(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  OpenEditor editor(count);
  for (auto _ : state)
    benchmark::DoNotOptimize(editor.ClickName());
  if (editor.plug->mPresetStore.mUserPresets.List()->presets.size() != static_cast<size_t>(count))
    state.SkipWithError("the menu did not list every preset");
}
BENCHMARK(BM_PresetMenuOpensOnceRead)->Arg(500)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The first click of an editor whose list has never been read: the menu opens with what the list has.
void BM_PresetMenuOpensTheFirstTime(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state)
  {
    state.PauseTiming();
    auto editor = std::make_unique<OpenEditor>(count, false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(editor->ClickName());
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PresetMenuOpensTheFirstTime)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The click and the look it starts, until the look is done.
void BM_PresetMenuLookAtTheFolder(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  OpenEditor editor(count);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(editor.ClickName());
    editor.plug->mPresetStore.mUserPresets.WaitUntilRead();
  }
}
BENCHMARK(BM_PresetMenuLookAtTheFolder)->Arg(500)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One file written again between clicks: the click reads that file, not the folder.
void BM_PresetMenuOpensAfterOneFileChanged(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  OpenEditor editor(count);
  const std::string changed = (Folders().Base(count) / "Korlin4" / "User preset 00007.qvs").string();
  for (auto _ : state)
  {
    state.PauseTiming();
    IXMLPreset::SavePresetXML(*editor.plug, changed.c_str(), "User preset 00007");
    state.ResumeTiming();
    benchmark::DoNotOptimize(editor.ClickName());
  }
}
BENCHMARK(BM_PresetMenuOpensAfterOneFileChanged)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
} // namespace
