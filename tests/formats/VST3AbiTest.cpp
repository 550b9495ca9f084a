// Our declarations of the VST3 interfaces against the published facts of the format: a method in the wrong place
// or a wrong interface id would make a real host call the wrong function or find no interface at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/formats/vst3/KorlinHostExtras.h"
#include "platform/formats/vst3/VST3Interfaces.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The vtable slot of a virtual method: under the Itanium C++ ABI a pointer to a virtual member holds 1 + the
// slot's byte offset.
template <typename MemberFn> long Slot(MemberFn fn)
{
  // The bits are copied because a pointer to member cannot be turned into an integer by a cast.
  std::uintptr_t raw = 0;
  // Under the Itanium ABI a pointer to member function holds the pointer or offset first and a
  // this-adjustment after it; only that first word is read, and the assertion keeps the copy
  // within the object.
  static_assert(sizeof(fn) >= sizeof(raw));
  std::memcpy(&raw, &fn, sizeof(raw));
  // A set low bit marks a virtual method. On a 64-bit build, a method in slot 2 is stored as 1 +
  // 16 = 17, and (17 - 1) / 8 gives 2. A value with the low bit clear, as a plain function address
  // would be, gives -1, so its expectation fails.
  return (raw & 1) ? static_cast<long>((raw - 1) / sizeof(void*)) : -1;
}

// Each byte of the id becomes two uppercase hex digits, in storage order, so the result can be
// compared as text with the format's bytes in the table below.
std::string Hex(const InterfaceId& id)
{
  std::string text;
  // Two digits plus the terminator that snprintf always writes.
  char byte[3];
  for (char c : id.bytes)
  {
    // The cast matters where char is signed: a byte such as 0xC0 would otherwise widen to a
    // negative int and print as FFFFFFC0.
    std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned char>(c));
    text += byte;
  }
  return text;
}
} // namespace

// A method in the wrong slot would make a host call a different function with the same arguments.
// The expected numbers count inherited slots too: FUnknown's three methods fill slots 0 to 2, so
// every method of a derived interface sits at 3 or later.
TEST(VST3Abi, MethodsSitInTheFormatsVtableSlots)
{
  struct Case
  {
    const char* name;
    long slot, expected;
  };
  const Case cases[] = {
      {"FUnknown::queryInterface", Slot(&FUnknown::queryInterface), 0},
      {"FUnknown::release", Slot(&FUnknown::release), 2},
      {"IPluginBase::terminate", Slot(&IPluginBase::terminate), 4},
      {"IPluginFactory::createInstance", Slot(&IPluginFactory::createInstance), 6},
      {"IPluginFactory2::getClassInfo2", Slot(&IPluginFactory2::getClassInfo2), 7},
      {"IPluginFactory3::setHostContext", Slot(&IPluginFactory3::setHostContext), 9},
      {"IComponent::getControllerClassId", Slot(&IComponent::getControllerClassId), 5},
      {"IComponent::getBusInfo", Slot(&IComponent::getBusInfo), 8},
      {"IComponent::activateBus", Slot(&IComponent::activateBus), 10},
      {"IComponent::setActive", Slot(&IComponent::setActive), 11},
      {"IComponent::getState", Slot(&IComponent::getState), 13},
      {"IAudioProcessor::setBusArrangements", Slot(&IAudioProcessor::setBusArrangements), 3},
      {"IAudioProcessor::getLatencySamples", Slot(&IAudioProcessor::getLatencySamples), 6},
      {"IAudioProcessor::setupProcessing", Slot(&IAudioProcessor::setupProcessing), 7},
      {"IAudioProcessor::process", Slot(&IAudioProcessor::process), 9},
      {"IAudioProcessor::getTailSamples", Slot(&IAudioProcessor::getTailSamples), 10},
      {"IEditController::setComponentState", Slot(&IEditController::setComponentState), 5},
      {"IEditController::getParameterInfo", Slot(&IEditController::getParameterInfo), 9},
      {"IEditController::plainParamToNormalized", Slot(&IEditController::plainParamToNormalized), 13},
      {"IEditController::setComponentHandler", Slot(&IEditController::setComponentHandler), 16},
      {"IEditController::createView", Slot(&IEditController::createView), 17},
      {"IComponentHandler::performEdit", Slot(&IComponentHandler::performEdit), 4},
      {"IComponentHandler::restartComponent", Slot(&IComponentHandler::restartComponent), 6},
      {"IHostApplication::getName", Slot(&IHostApplication::getName), 3},
      {"IBStream::read", Slot(&IBStream::read), 3},
      {"IBStream::tell", Slot(&IBStream::tell), 6},
      {"IParamValueQueue::getPoint", Slot(&IParamValueQueue::getPoint), 5},
      {"IParameterChanges::getParameterData", Slot(&IParameterChanges::getParameterData), 4},
      {"IEventList::addEvent", Slot(&IEventList::addEvent), 5},
      {"IUnitInfo::getUnitInfo", Slot(&IUnitInfo::getUnitInfo), 4},
      {"IUnitInfo::getSelectedUnit", Slot(&IUnitInfo::getSelectedUnit), 11},
      {"IUnitInfo::setUnitProgramData", Slot(&IUnitInfo::setUnitProgramData), 14},
      {"IPlugView::attached", Slot(&IPlugView::attached), 4},
      {"IPlugView::getSize", Slot(&IPlugView::getSize), 9},
      {"IPlugView::setFrame", Slot(&IPlugView::setFrame), 12},
      {"IPlugView::checkSizeConstraint", Slot(&IPlugView::checkSizeConstraint), 14},
      {"IPlugFrame::resizeView", Slot(&IPlugFrame::resizeView), 3},
      {"IPlugViewContentScaleSupport::setContentScaleFactor",
       Slot(&IPlugViewContentScaleSupport::setContentScaleFactor), 3},
      {"IRunLoop::registerTimer", Slot(&Linux::IRunLoop::registerTimer), 5},
      {"IRunLoop::unregisterTimer", Slot(&Linux::IRunLoop::unregisterTimer), 6},
      {"IEventHandler::onFDIsSet", Slot(&Linux::IEventHandler::onFDIsSet), 3},
      {"ITimerHandler::onTimer", Slot(&Linux::ITimerHandler::onTimer), 3},
  };
  // EXPECT rather than ASSERT reports every wrong slot in one run, each tagged with its method's
  // name.
  for (const Case& c : cases)
    EXPECT_EQ(c.slot, c.expected) << c.name;
}

// Each id is written as hex of its bytes in storage order and checked against the format's Linux
// layout, so a swapped or mistyped byte is reported with the interface's name.
TEST(VST3Abi, InterfaceIdsAreTheFormatsBytesOnLinux)
{
  struct Case
  {
    const char* name;
    InterfaceId id;
    const char* bytes;
  };
  const Case cases[] = {
      {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
      {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
      {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
      {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
      {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
      {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
      {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
      {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
      {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
      {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
      {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
      {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
      {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
      {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
      {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
      {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
      {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
      {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
      {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hex(c.id), c.bytes) << c.name;
}

// The codes are checked as plain integers, since host and plug-in exchange them only as numbers; a
// shifted value would turn, say, a refusal into success.
TEST(VST3Abi, ResultCodesAreTheNonComValues)
{
  EXPECT_EQ(kNoInterface, -1);
  EXPECT_EQ(kResultOk, 0);
  EXPECT_EQ(kResultFalse, 1);
  EXPECT_EQ(kInvalidArgument, 2);
  EXPECT_EQ(kNotImplemented, 3);
}

// The extension's id is compared with each of these format ids. If it matched one, a query by id
// could not tell the extension from that interface.
TEST(VST3Abi, OurExtensionIdCollidesWithNoFormatInterface)
{
  for (const InterfaceId& id : {FUnknown::iid, IComponent::iid, IAudioProcessor::iid, IEditController::iid,
                                IPlugView::iid, IConnectionPoint::iid})
    EXPECT_FALSE(IdEqual(IKorlinHostExtras::iid.bytes, id));
}
