// g++ 12 reports the byte-vector growth inside libstdc++ as an overflow when sanitizers change its inlining (a
// known false report about the library, not this file).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plugin/Korlin4.h"
#include "services/StateContainer.h"

namespace
{
std::unique_ptr<Korlin4> NewPlug() { return std::unique_ptr<Korlin4>(MakePlug(InstanceInfo{})); }

// A little-endian reader written from the container's byte table, independent of the production reader.
struct Decoded
{
  // Header fields sit at fixed offsets: riffSize at 4, version at 8, qvcsSize at 20, qvcsVersion
  // at 24 and textLength at 28. The XML text itself starts at byte 32.
  int32_t riffSize = 0, version = 0, qvcsSize = 0, qvcsVersion = 0, textLength = 0;
  std::string form, qvcsTag, text, qve0Tag;
  // pad is 1 when textLength is odd, because one zero byte then follows the text, and 0 when it is
  // even.
  int pad = 0;
  // Offset of the QVE0 tag, 32 + textLength + pad. For example, a 1201-byte text gives 32 + 1201 +
  // 1 = 1234.
  int64_t qve0Pos = 0;
  int32_t qve0Size = 0, qve0Version = 0, count = 0;
  // freqs and levels hold count values each. They stay empty when the buffer ends before a whole
  // QVE0 header.
  std::vector<double> freqs, levels;
};

// Assembles a little-endian 32-bit value, lowest byte first. at() throws std::out_of_range rather
// than reading past a short buffer, so a bad layout becomes a test error instead of a stray read.
int32_t I32(const std::vector<uint8_t>& b, size_t pos)
{
  return static_cast<int32_t>(static_cast<uint32_t>(b.at(pos)) | static_cast<uint32_t>(b.at(pos + 1)) << 8 |
                              static_cast<uint32_t>(b.at(pos + 2)) << 16 | static_cast<uint32_t>(b.at(pos + 3)) << 24);
}

double F64(const std::vector<uint8_t>& b, size_t pos)
{
  uint64_t bits = 0;
  // Walks from the highest byte down, shifting left each time, so byte pos lands in the low eight
  // bits: little-endian whatever the host order is.
  for (int i = 7; i >= 0; --i)
    bits = bits << 8 | b.at(pos + static_cast<size_t>(i));
  double value;
  // memcpy reinterprets the assembled bits as a double without aliasing the integer.
  std::memcpy(&value, &bits, 8);
  return value;
}

// Reads the layout from fixed offsets alone and never uses the size fields to find chunks. A
// writer whose size fields disagree with its offsets therefore shows up as failed expectations on
// those fields.
Decoded Decode(const std::vector<uint8_t>& b)
{
  Decoded d;
  // An EXPECT rather than an ASSERT, so a wrong tag is reported and decoding carries on.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  d.riffSize = I32(b, 4);
  d.version = I32(b, 8);
  d.form.assign(b.begin() + 12, b.begin() + 16);
  d.qvcsTag.assign(b.begin() + 16, b.begin() + 20);
  d.qvcsSize = I32(b, 20);
  d.qvcsVersion = I32(b, 24);
  d.textLength = I32(b, 28);
  d.text.assign(b.begin() + 32, b.begin() + 32 + d.textLength);
  d.pad = d.textLength % 2;
  if (d.pad)
  {
    EXPECT_EQ(b.at(32 + static_cast<size_t>(d.textLength)), 0);
  }
  d.qve0Pos = 32 + d.textLength + d.pad;
  const size_t p = static_cast<size_t>(d.qve0Pos);
  // A QVE0 chunk is read only when its 16-byte header fits. A preset record that ends after its
  // text therefore decodes with an empty qve0Tag and count 0.
  if (p + 16 <= b.size())
  {
    d.qve0Tag.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p) + 4);
    d.qve0Size = I32(b, p + 4);
    d.qve0Version = I32(b, p + 8);
    d.count = I32(b, p + 12);
    for (int i = 0; i < d.count; ++i)
    {
      d.freqs.push_back(F64(b, p + 16 + 8 * static_cast<size_t>(i)));
      // All count frequencies come first and the levels follow them. With count N, level i sits at
      // p + 16 + 8 * (N + i).
      d.levels.push_back(F64(b, p + 16 + 8 * static_cast<size_t>(d.count + i)));
    }
  }
  return d;
}

// Copies the chunk's whole contents, including any bytes put before the container.
std::vector<uint8_t> Bytes(const IByteChunk& chunk)
{
  return std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
}

// The chunk holds only these bytes, so a read from offset 0 sees the container from its start.
IByteChunk ChunkOf(const std::vector<uint8_t>& bytes)
{
  IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

// Every parameter's value and every reference point, to see whether a failed read changed anything.
std::vector<double> Snapshot(const Korlin4& plug)
{
  // Parameter values come first, then all reference frequencies, then all levels. Two snapshots
  // are equal only if nothing changed, and index i below NParams is parameter i.
  std::vector<double> all;
  for (int i = 0; i < plug.NParams(); ++i)
    all.push_back(plug.GetParam(i)->Value());
  std::vector<double> freqs(kRefPointCount), levels(kRefPointCount);
  plug.mReference.Snapshot(freqs.data(), levels.data());
  all.insert(all.end(), freqs.begin(), freqs.end());
  all.insert(all.end(), levels.begin(), levels.end());
  return all;
}

void Randomise(Korlin4& plug, unsigned seed)
{
  // A fixed seed makes each call reproducible, so a failing seed can be rerun alone.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < plug.NParams(); ++i)
    plug.GetParam(i)->SetNormalized(unit(rng));
  // Frequencies are kept from the current reference and only levels are drawn, in [0, 2), so
  // Assign gets points it accepts. A failed ASSERT here ends only this helper.
  std::vector<double> freqs(kRefPointCount), levels(kRefPointCount);
  plug.mReference.Snapshot(freqs.data(), levels.data());
  for (double& level : levels)
    level = unit(rng) * 2.0;
  ASSERT_TRUE(plug.mReference.Assign(freqs.data(), levels.data(), kRefPointCount));
}

// The value a parameter of target takes from the "%f" text of source's value.
double Printed(const Korlin4& source, const Korlin4& target, int i)
{
  // from_chars reads in the C locale whatever the process locale is, as the state reader must.
  const std::string text = FormatParamValue(source.GetParam(i)->Value());
  double value = 0.0;
  // from_chars leaves value at 0.0 if the text does not parse.
  std::from_chars(text.data(), text.data() + text.size(), value);
  // Constrain applies the same clamping or stepping the target uses when it sets a value read from
  // text. The result is what a read-back should hold.
  return target.GetParam(i)->Constrain(value);
}

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to)
{
  // Replaces only the first occurrence. A missing pattern fails the test and returns the text
  // unchanged, which would otherwise quietly test the unmodified document.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// A container assembled here from the byte table, with any XML text and an optional QVE0 payload.
std::vector<uint8_t> Container(const std::string& xml, const std::vector<double>* ref = nullptr)
{
  std::vector<uint8_t> b;
  // Writes a 32-bit value least significant byte first, the order Decode and I32 read.
  auto i32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  tag("RIFF");
  // A placeholder, overwritten at the end once the total length is known.
  i32(0);
  i32(1);
  tag("QVCM");
  tag("QVCS");
  // The QVCS size counts the version and text-length fields plus the text, but not the pad byte. A
  // 301-byte text gives 309.
  i32(8 + static_cast<int32_t>(xml.size()));
  i32(1);
  i32(static_cast<int32_t>(xml.size()));
  b.insert(b.end(), xml.begin(), xml.end());
  // An odd-length text gets one zero pad byte so the next chunk starts on an even offset.
  if (xml.size() % 2)
    b.push_back(0);
  if (ref)
  {
    // ref holds n frequencies followed by n levels, so n is half its length. Six doubles give n =
    // 3 and a QVE0 size of 8 + 48 = 56.
    const int32_t n = static_cast<int32_t>(ref->size() / 2);
    tag("QVE0");
    i32(8 + 16 * n);
    i32(1);
    i32(n);
    const auto* raw = reinterpret_cast<const uint8_t*>(ref->data());
    b.insert(b.end(), raw, raw + 8 * ref->size());
  }
  // The RIFF size leaves out its own 8-byte tag and size field, so a 1000-byte buffer stores 992.
  const int32_t riff = static_cast<int32_t>(b.size()) - 8;
  std::memcpy(b.data() + 4, &riff, 4);
  return b;
}

std::string XMLOf(const Korlin4& plug)
{
  std::vector<double> values;
  for (int i = 0; i < plug.NParams(); ++i)
    values.push_back(plug.GetParam(i)->Value());
  // Produces only the XML document, with no container, so cases can edit the text before Container
  // wraps it.
  return IXMLParameters::MakeXMLString(plug, values.data(), "Mine");
}
} // namespace

TEST(StateContainer, LayoutMatchesTheByteTableForOddAndEvenTextLengths)
{
  auto plug = NewPlug();
  // Indexed by the parity of the text length. Both must be seen so the loop covers the padded and
  // unpadded layouts.
  bool seen[2] = {false, false};
  // The sign of the output gain changes the text length by one.
  for (double gain : {-1.0, 1.0, -12.5, 3.0})
  {
    plug->GetParam(kOutputGain)->Set(gain);
    IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));
    const auto bytes = Bytes(chunk);
    const Decoded d = Decode(bytes);
    seen[d.textLength % 2] = true;
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.form, "QVCM");
    EXPECT_EQ(d.qvcsTag, "QVCS");
    EXPECT_EQ(d.qvcsSize, 8 + d.textLength);
    EXPECT_EQ(d.qvcsVersion, 1);
    EXPECT_EQ(d.qve0Tag, "QVE0");
    EXPECT_EQ(d.qve0Size, 8 + 16 * kRefPointCount);
    EXPECT_EQ(d.qve0Version, 1);
    EXPECT_EQ(d.count, kRefPointCount);
    // The total is 32 header bytes before the text, the text and its pad, a 16-byte QVE0 header
    // and 16 bytes per reference point. 2192 is that fixed part, 48 + 16 * kRefPointCount.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), 2192 + d.textLength + d.pad);
    EXPECT_EQ(d.riffSize, static_cast<int32_t>(bytes.size()) - 8);
    EXPECT_EQ(d.text.find("<?xml version=\"1.0\" ?>"), 0u);
    EXPECT_NE(d.text.find("<PluginVendor>Quarvelund</PluginVendor>"), std::string::npos);
    EXPECT_NE(d.text.find("<PluginName>Korlin4</PluginName>"), std::string::npos);
    EXPECT_NE(d.text.find("<PluginVersion>v4.4.12</PluginVersion>"), std::string::npos);
    // The gain must appear exactly as FormatParamValue prints it, which ties the XML writer to
    // that formatter.
    const std::string gainText = "val=\"" + FormatParamValue(gain) + "\"";
    EXPECT_NE(d.text.find(gainText), std::string::npos) << gainText;
    for (int i = 0; i < kRefPointCount; ++i)
    {
      // Exact comparison, because QVE0 carries raw doubles rather than text.
      EXPECT_EQ(d.freqs[static_cast<size_t>(i)], plug->mReference.GetFreq(i));
      EXPECT_EQ(d.levels[static_cast<size_t>(i)], plug->mReference.GetLevel(i));
    }
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(StateContainer, RoundTripRestoresPrintedValuesAndTheReferenceBitForBit)
{
  for (unsigned seed : {1u, 2u, 3u})
  {
    auto source = NewPlug();
    Randomise(*source, seed);
    IByteChunk chunk;
    ASSERT_TRUE(source->SerializeState(chunk));

    auto target = NewPlug();
    // UnserializeState returns the position just past the container, here the chunk's end, or -1
    // when it fails.
    ASSERT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
    for (int i = 0; i < source->NParams(); ++i)
    {
      // Parameters travel as printed text. The expected value is therefore that text parsed back
      // and constrained by the target, not the source's exact double.
      const double printed = std::strtod(FormatParamValue(source->GetParam(i)->Value()).c_str(), nullptr);
      EXPECT_EQ(target->GetParam(i)->Value(), target->GetParam(i)->Constrain(printed)) << i;
    }
    for (int i = 0; i < kRefPointCount; ++i)
    {
      EXPECT_EQ(target->mReference.GetFreq(i), source->mReference.GetFreq(i));
      EXPECT_EQ(target->mReference.GetLevel(i), source->mReference.GetLevel(i));
    }
  }
}

TEST(StateContainer, ReadsAContainerThatStartsAfterOtherBytes)
{
  auto source = NewPlug();
  Randomise(*source, 7);
  IByteChunk chunk;
  // Five unrelated bytes precede the container. The reader must start at the given offset and
  // return an end position counted from the chunk's start.
  const char header[5] = {'h', 'e', 'a', 'd', 'r'};
  chunk.PutBytes(header, 5);
  ASSERT_TRUE(source->SerializeState(chunk));
  auto target = NewPlug();
  EXPECT_EQ(target->UnserializeState(chunk, 5), chunk.Size());
  EXPECT_EQ(target->GetParam(kOutputGain)->Value(), Printed(*source, *target, kOutputGain));
}

TEST(StateContainer, EveryTruncationFailsAndChangesNothing)
{
  auto source = NewPlug();
  Randomise(*source, 11);
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  const auto bytes = Bytes(chunk);

  auto target = NewPlug();
  const auto before = Snapshot(*target);
  // Every prefix, from empty up to one byte short, must be rejected. The snapshot taken after all
  // lengths shows that none of them applied part of a state.
  for (size_t length = 0; length < bytes.size(); ++length)
  {
    const IByteChunk cut = ChunkOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    ASSERT_EQ(target->UnserializeState(cut, 0), -1) << length;
  }
  EXPECT_EQ(Snapshot(*target), before);
}

TEST(StateContainer, CorruptFieldsFailAndChangeNothing)
{
  auto source = NewPlug();
  Randomise(*source, 5);
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  const auto good = Bytes(chunk);
  const Decoded d = Decode(good);
  const size_t qve0 = static_cast<size_t>(d.qve0Pos);
  // Helpers that overwrite one field of a copy in place.
  auto set32 = [](std::vector<uint8_t>& b, size_t pos, int32_t v) { std::memcpy(b.data() + pos, &v, 4); };
  auto setF64 = [](std::vector<uint8_t>& b, size_t pos, double v) { std::memcpy(b.data() + pos, &v, 8); };

  struct Case
  {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  // Each case damages a field the whole read depends on, so the whole read must fail. Offsets 4,
  // 8, 12 to 15, 16, 20, 24 and 28 are the RIFF size, version, form type, QVCS tag, QVCS size,
  // QVCS version and text length.
  const std::vector<Case> cases = {
    {"RIFF tag", [](auto& b) { b[0] = 'X'; }},
    {"RIFF size past the end", [&](auto& b) { set32(b, 4, d.riffSize + 2); }},
    {"RIFF size near INT_MAX", [&](auto& b) { set32(b, 4, 0x7ffffffe); }},
    {"RIFF size negative", [&](auto& b) { set32(b, 4, -8); }},
    {"container version 2", [&](auto& b) { set32(b, 8, 2); }},
    {"form type", [](auto& b) { b[15] = 'X'; }},
    {"QVCS tag", [](auto& b) { b[16] = 'X'; }},
    {"QVCS size 0", [&](auto& b) { set32(b, 20, 0); }},
    {"QVCS size short of the text", [&](auto& b) { set32(b, 20, d.qvcsSize - 2); }},
    {"QVCS size negative", [&](auto& b) { set32(b, 20, -100); }},
    {"QVCS version 2", [&](auto& b) { set32(b, 24, 2); }},
    {"text length negative", [&](auto& b) { set32(b, 28, -1); }},
    {"text length huge", [&](auto& b) { set32(b, 28, 0x7ffffff0); }},
  };
  auto target = NewPlug();
  const auto before = Snapshot(*target);
  for (const Case& c : cases)
  {
    // Each case starts from an undamaged copy, so only one field is wrong at a time.
    auto bytes = good;
    c.corrupt(bytes);
    EXPECT_EQ(target->UnserializeState(ChunkOf(bytes), 0), -1) << c.what;
  }
  // Checked once after every case, so any case that changed state before failing shows up here.
  EXPECT_EQ(Snapshot(*target), before);

  // A reference that a .ref file would not be accepted with is left out; the parameters still apply.
  const std::vector<Case> references = {
    {"QVE0 version 2", [&](auto& b) { set32(b, qve0 + 8, 2); }},
    {"QVE0 size off", [&](auto& b) { set32(b, qve0 + 4, d.qve0Size + 16); }},
    {"QVE0 count negative", [&](auto& b) { set32(b, qve0 + 12, -1); }},
    {"level NaN", [&](auto& b) { setF64(b, qve0 + 16 + 8 * (kRefPointCount + 3), std::nan("")); }},
    {"level infinite", [&](auto& b) { setF64(b, qve0 + 16 + 8 * kRefPointCount, INFINITY); }},
    {"level negative", [&](auto& b) { setF64(b, qve0 + 16 + 8 * kRefPointCount, -1.0); }},
    {"frequencies out of order", [&](auto& b) { setF64(b, qve0 + 16 + 8 * 10, 123.0); }},
    {"frequency zero", [&](auto& b) { setF64(b, qve0 + 16, 0.0); }},
  };
  // qve0 + 16 is the first frequency and qve0 + 16 + 8 * kRefPointCount the first level. Each case
  // uses a fresh plug-in so its default reference can be compared after the read.
  for (const Case& c : references)
  {
    auto fresh = NewPlug();
    std::vector<double> freqs(kRefPointCount), levels(kRefPointCount), after(kRefPointCount), afterLevels(kRefPointCount);
    fresh->mReference.Snapshot(freqs.data(), levels.data());
    auto bytes = good;
    c.corrupt(bytes);
    // The read still succeeds and reports the full length, even though the reference is dropped.
    EXPECT_EQ(fresh->UnserializeState(ChunkOf(bytes), 0), static_cast<int>(bytes.size())) << c.what;
    for (int i = 0; i < kNumParams; ++i)
      ASSERT_EQ(fresh->GetParam(i)->Value(), Printed(*source, *fresh, i)) << c.what << " " << i;
    fresh->mReference.Snapshot(after.data(), afterLevels.data());
    EXPECT_EQ(after, freqs) << c.what;
    EXPECT_EQ(afterLevels, levels) << c.what;
  }
}

TEST(StateContainer, AReferenceTheRefLoaderAcceptsTravelsWithTheState)
{
  // Off the grid but finite, positive and ascending: what a .ref file may hold.
  std::vector<double> freqs(kRefPointCount), levels(kRefPointCount);
  auto source = NewPlug();
  Randomise(*source, 8);
  for (int i = 0; i < kRefPointCount; ++i)
  {
    // Scaling every frequency by the same factor above 1 keeps them positive and ascending but
    // moves them off the default grid.
    freqs[static_cast<size_t>(i)] = source->mReference.GetFreq(i) * 1.0123;
    // Levels rise from 0.01 in steps of 0.01, all finite and positive.
    levels[static_cast<size_t>(i)] = 0.01 * (i + 1);
  }
  // Through a .ref file, as the user loads one.
  const std::string path = ::testing::TempDir() + "korlin-state-offgrid.ref";
  auto writer = NewPlug();
  ASSERT_TRUE(writer->mReference.Assign(freqs.data(), levels.data(), kRefPointCount));
  // One plug-in saves the points and source loads them from the file, so source holds exactly what
  // the .ref loader accepted. The file is removed before serializing.
  ASSERT_TRUE(writer->mReference.SaveReferenceFile(path.c_str()));
  ASSERT_TRUE(source->mReference.LoadReferenceFile(path.c_str()));
  std::remove(path.c_str());
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  auto target = NewPlug();
  ASSERT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(target->GetParam(i)->Value(), source->GetParam(i)->Value()) << i;
  std::vector<double> gotFreqs(kRefPointCount), gotLevels(kRefPointCount);
  target->mReference.Snapshot(gotFreqs.data(), gotLevels.data());
  // The off-grid points must come back from the state bit for bit.
  EXPECT_EQ(gotFreqs, freqs);
  EXPECT_EQ(gotLevels, levels);
}

TEST(StateContainer, BadXMLDocumentsFailAndChangeNothing)
{
  auto source = NewPlug();
  Randomise(*source, 9);
  const std::string xml = XMLOf(*source);
  // The gain's Param element up to the opening quote of its value, used as an anchor for edits to
  // the value text.
  const std::string gainParam = "<Param name=\"" + std::string(source->GetParam(kOutputGain)->GetName()) + "\" val=\"";
  std::string deep;
  // 100000 nested opening tags, placed after the document's prefix in the deep nesting case.
  for (int i = 0; i < 100000; ++i)
    deep += "<a>";
  struct Case
  {
    const char* what;
    std::string text;
  };
  // The value cases insert a bad value and turn the original value into an x attribute. The
  // document stays well-formed and only the value text is wrong.
  const std::vector<Case> cases = {
    {"older product name", ReplaceOnce(xml, "<PluginName>Korlin4<", "<PluginName>Korlin3<")},
    {"other vendor", ReplaceOnce(xml, "Quarvelund", "Quarvelunt")},
    {"attribute before name", ReplaceOnce(xml, "<Preset name=", "<Preset id=\"1\" name=")},
    {"element other than Param", ReplaceOnce(xml, gainParam, "<Other />" + gainParam)},
    {"comment first in the list", ReplaceOnce(xml, "<Parameter>", "<Parameter><!-- c -->")},
    {"nan value", ReplaceOnce(xml, gainParam, gainParam + "nan\" x=\"")},
    {"infinite value", ReplaceOnce(xml, gainParam, gainParam + "inf\" x=\"")},
    {"comma decimal", ReplaceOnce(xml, gainParam, gainParam + "1,5\" x=\"")},
    {"not XML", "this is not XML"},
    {"deep nesting", xml.substr(0, xml.find("<Parameter>")) + deep},
    {"empty text", ""},
  };
  auto target = NewPlug();
  const auto before = Snapshot(*target);
  for (const Case& c : cases)
  {
    // Each text is wrapped without a QVE0 chunk, so only the XML decides the outcome.
    EXPECT_EQ(target->UnserializeState(ChunkOf(Container(c.text)), 0), -1) << c.what;
  }
  EXPECT_EQ(Snapshot(*target), before);
  // The unchanged document itself is read.
  EXPECT_GT(target->UnserializeState(ChunkOf(Container(xml)), 0), 0);
  EXPECT_EQ(target->GetParam(kOutputGain)->Value(), Printed(*source, *target, kOutputGain));
}

TEST(StateContainer, PresetRecordAppliesTheParametersAndKeepsTheReference)
{
  auto source = NewPlug();
  Randomise(*source, 21);
  std::vector<double> values;
  for (int i = 0; i < source->NParams(); ++i)
    values.push_back(source->GetParam(i)->Value());
  IByteChunk record;
  ASSERT_TRUE(SerializePresetRecord(*source, values.data(), "Record", record));
  const Decoded d = Decode(Bytes(record));
  // With no QVE0 chunk, the RIFF size is the 24 bytes from the version to the text length, plus
  // the text and its pad.
  EXPECT_EQ(d.riffSize, 24 + d.textLength + d.pad);
  EXPECT_EQ(record.Size(), 32 + d.textLength + d.pad);

  auto target = NewPlug();
  std::vector<double> refBefore(kRefPointCount), refAfter(kRefPointCount), freqs(kRefPointCount);
  // Only levels are compared; freqs is scratch storage for both snapshots.
  target->mReference.Snapshot(freqs.data(), refBefore.data());
  EXPECT_EQ(target->UnserializeState(record, 0), record.Size());
  EXPECT_EQ(target->GetParam(kOutputGain)->Value(), Printed(*source, *target, kOutputGain));
  target->mReference.Snapshot(freqs.data(), refAfter.data());
  EXPECT_EQ(refAfter, refBefore);
}

TEST(StateContainer, AReferenceOfAnotherCountIsSkippedAndTheParametersApply)
{
  auto source = NewPlug();
  Randomise(*source, 4);
  const std::vector<double> empty;
  // Three frequencies then three levels, a count other than kRefPointCount. empty gives a QVE0
  // chunk with count 0.
  const std::vector<double> three = {100.0, 200.0, 300.0, 1.0, 1.0, 1.0};
  for (const auto* ref : {&empty, &three})
  {
    auto target = NewPlug();
    std::vector<double> freqs(kRefPointCount), before(kRefPointCount), after(kRefPointCount);
    target->mReference.Snapshot(freqs.data(), before.data());
    const auto bytes = Container(XMLOf(*source), ref);
    EXPECT_EQ(target->UnserializeState(ChunkOf(bytes), 0), static_cast<int>(bytes.size()));
    EXPECT_EQ(target->GetParam(kOutputGain)->Value(), Printed(*source, *target, kOutputGain));
    target->mReference.Snapshot(freqs.data(), after.data());
    EXPECT_EQ(after, before);
  }
}

TEST(StateContainer, PartialReadChangesOnlyThePresetParameters)
{
  auto source = NewPlug();
  Randomise(*source, 8);
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  auto target = NewPlug();
  const auto before = Snapshot(*target);
  // Only parameters listed in kPresetParams are read into target; every other parameter must keep
  // its starting value.
  ASSERT_EQ(UnserializeStateChunk(*target, nullptr, chunk, 0, true, kPresetParams), chunk.Size());
  int changedOutside = 0;
  for (int i = 0; i < target->NParams(); ++i)
  {
    const double printed = std::strtod(FormatParamValue(source->GetParam(i)->Value()).c_str(), nullptr);
    if (IsInPresetTable(kPresetParams, i))
    {
      EXPECT_EQ(target->GetParam(i)->Value(), target->GetParam(i)->Constrain(printed)) << i;
    }
    else
      changedOutside += target->GetParam(i)->Value() != before[static_cast<size_t>(i)];
  }
  EXPECT_EQ(changedOutside, 0);
}

TEST(StateContainer, PresetTableListsOsModeFilterModeAndSevenFieldsOfEveryBand)
{
  int rows = 0;
  // Counts rows up to the terminating row, whose paramIdx is -1 and whose enumName is null.
  while (kPresetParams[rows].paramIdx != -1)
    ++rows;
  // 86 rows: two mode rows plus 7 rows for each of 12 bands.
  EXPECT_EQ(rows, 86);
  EXPECT_EQ(kPresetParams[86].enumName, nullptr);
  EXPECT_STREQ(kPresetParams[0].enumName, "kos_mode");
  EXPECT_EQ(kPresetParams[0].paramIdx, 4);
  EXPECT_STREQ(kPresetParams[1].enumName, "kFilterMode");
  EXPECT_EQ(kPresetParams[1].paramIdx, 5);
  EXPECT_STREQ(kPresetParams[2].enumName, "kFilter_Active+0*FILTER_PARAM");
  EXPECT_STREQ(kPresetParams[2 + 7 * 3 + 4].enumName, "kFilter_Gain+3*FILTER_PARAM");
  // Bands are 7 rows apart in the table but 8 parameters apart from parameter 13. Row 2 + 7 * 3 +
  // 4 (band 3, field 4) maps to 13 + 24 + 4 = 41.
  EXPECT_EQ(kPresetParams[2 + 7 * 3 + 4].paramIdx, 13 + 8 * 3 + 4);
  EXPECT_STREQ(kPresetParams[2 + 7 * 11 + 6].valueFormat, "%.3lf");
  // Band 11, field 6: row 2 + 77 + 6 = 85 maps to parameter 13 + 88 + 6 = 107.
  EXPECT_EQ(kPresetParams[2 + 7 * 11 + 6].paramIdx, 107);
  for (int i = 0; i < rows; ++i)
    EXPECT_EQ(kPresetParams[i].kind == 4, std::strstr(kPresetParams[i].valueFormat, "lf") != nullptr) << i;
}

TEST(StateContainer, NumbersIgnoreTheProcessLocale)
{
  // Copied into a string because later setlocale calls may overwrite the text the returned pointer
  // refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* comma = nullptr;
  // Tries common names for comma-decimal locales and keeps the first one the system accepts.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
    if (std::setlocale(LC_ALL, name))
    {
      comma = name;
      break;
    }
  if (!comma)
    GTEST_SKIP() << "no comma-decimal locale installed";
  // Formatting must keep the point and six decimals even though this locale writes a comma.
  EXPECT_EQ(FormatParamValue(-3.5), "-3.500000");
  double value = 0.0;
  EXPECT_TRUE(ParseParamValue("1234.567", value));
  EXPECT_EQ(value, 1234.567);
  auto source = NewPlug();
  Randomise(*source, 3);
  IByteChunk chunk;
  ASSERT_TRUE(source->SerializeState(chunk));
  auto target = NewPlug();
  EXPECT_EQ(target->UnserializeState(chunk, 0), chunk.Size());
  EXPECT_EQ(target->GetParam(kOutputGain)->Value(), Printed(*source, *target, kOutputGain));
  // Restores the starting locale so later tests run as before.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(XMLParameters, ValueTextsAreFormattedAndParsedAsPrintfDoesInTheCLocale)
{
  // "%f" wherever six decimals read back as the same value.
  for (double v : {0.0, -0.5, 21999.999, 12345.678901, -70.0, 0.25})
  {
    char expected[64];
    // snprintf with "%f" gives the expected text. Each of these values reads back unchanged from
    // six decimals.
    std::snprintf(expected, sizeof(expected), "%f", v);
    EXPECT_EQ(FormatParamValue(v), expected);
  }
  // Otherwise as many plain digits as it takes for "%lf" to read back the very same value.
  for (double v : {1.0 / 3.0, 0.70710678, 1e-7, 0.5e-6, 9.999e-8, 12345.6789012345, -1e-300, 1.7e308})
  {
    const std::string text = FormatParamValue(v);
    // Values needing more than six decimals, or very small or very large ones, must still print as
    // plain digits. Here that means long texts for -1e-300 and 1.7e308.
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0.0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%lf", &back), 1) << text;
    EXPECT_EQ(back, v) << text;
  }
  struct Case
  {
    const char* text;
    bool ok;
    double value;
  };
  // Surrounding spaces, a plus sign and an exponent are accepted. Non-finite words, a comma, empty
  // text, trailing letters and the out-of-range 1e999 are rejected.
  for (const Case& c : std::vector<Case>{{"1.5", true, 1.5},
                                         {" -2.25 ", true, -2.25},
                                         {"+3", true, 3.0},
                                         {"1e3", true, 1000.0},
                                         {"nan", false, 0},
                                         {"inf", false, 0},
                                         {"-infinity", false, 0},
                                         {"1,5", false, 0},
                                         {"", false, 0},
                                         {"12abc", false, 0},
                                         {"1e999", false, 0}})
  {
    double value = 0.0;
    EXPECT_EQ(ParseParamValue(c.text, value), c.ok) << c.text;
    if (c.ok)
    {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(XMLParameters, DepthScanCountsOnlyNestedElements)
{
  // Only <a> and the elements inside it nest, for a depth of 2. The <c> inside the attribute
  // value, the tags inside the comment and the XML declaration are not counted.
  const std::string flat = "<?xml version=\"1.0\" ?><a><b x=\"<c>\" /><!-- <d><e> --><c></c></a>";
  EXPECT_TRUE(XMLWithinParserLimits(flat.data(), flat.size(), 2, INT_MAX));
  EXPECT_FALSE(XMLWithinParserLimits(flat.data(), flat.size(), 1, INT_MAX));
  std::string deep;
  for (int i = 0; i < 17; ++i)
    deep += "<a>";
  // Unclosed tags still count. 17 opening tags exceed kMaxXMLDepth while 16 stay within it, and
  // INT_MAX keeps the other limit out of play.
  EXPECT_FALSE(XMLWithinParserLimits(deep.data(), deep.size(), kMaxXMLDepth, INT_MAX));
  EXPECT_TRUE(XMLWithinParserLimits(deep.data(), deep.size() - 3, kMaxXMLDepth, INT_MAX));
}
