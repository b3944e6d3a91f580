// The device base: lockers that never fail the caller, and what the base leaves unsupported.
#include <gtest/gtest.h>

#include "engine/audio_device_base.h"
#include "engine_test_support.h"

namespace velora {
namespace {

// A device whose CreateLocker throws on each call is used to pin down what TBasePlaybackDevice
// does by itself: GetLocker must turn the exception into a usable locker and a log line, and the
// methods not overridden here must give fixed defaults. Both tests start the engine fixture first,
// because the device is created on its instance.
class TFailingDevice final : public TBasePlaybackDevice {
public:
  using TBasePlaybackDevice::TBasePlaybackDevice;
  QString GetID() override { return QStringLiteral("TEST:1"); }
  QString GetDisplayName() override { return QStringLiteral("Studio Out"); }

protected:
  Ref<IInterface> CreateLocker() override { throw Exception(QStringLiteral("card unplugged")); }
};

TEST(BasePlaybackDevice, AFailingOpenGivesALockerAndOneWarningPerTry) {
  test::TEngineFixture env(false);
  env.Start();
  auto device = CreateObject<TFailingDevice>(env.instance);
  EXPECT_NE(device->GetLocker(), nullptr);
  EXPECT_NE(device->GetLocker(), nullptr);
  // Comparing the whole list fixes the count as well as the text: two calls give two lines, so a
  // failed opening is tried and reported again. Each line joins the display name and the
  // exception's message.
  const QStringList lines = env.LogLines().filter(QStringLiteral("Error opening audio device"));
  EXPECT_EQ(lines, (QStringList{"Error opening audio device Studio Out: card unplugged",
                                "Error opening audio device Studio Out: card unplugged"}));
}

TEST(BasePlaybackDevice, BaseDefaults) {
  test::TEngineFixture env(false);
  env.Start();
  auto device = CreateObject<TFailingDevice>(env.instance);
  // GetSummary is not overridden, so the base answers with the display name.
  EXPECT_EQ(device->GetSummary(), "Studio Out");
  EXPECT_EQ(device->GetDeviceClass(), "");
  EXPECT_FALSE(device->IsMuted());
  EXPECT_EQ(device->GetCapabilities(), TPlaybackDeviceCapabilities{});
  try {
    device->BuildMultiRegionSource(nullptr, nullptr, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Not supported.");
  }
}

}  // namespace
}  // namespace velora
