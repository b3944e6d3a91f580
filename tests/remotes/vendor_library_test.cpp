// The console libraries, loaded by their Linux names through the system's library search (the
// test's run path holds the Brenvo stand-in): once per process, every entry point checked.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "remote_test_support.h"
#include "remotes/vendor_library.h"

namespace velora {
namespace {

TEST(VendorLibrary, LoadsOnceAndResolvesEveryEntryPoint) {
  test::TRemoteTestEnvironment t{};
  auto library = TVendorLibrary::Load(kBrenvoLibrary, kBrenvoEntryPoints, t.env.instance);
  ASSERT_TRUE(library);
  EXPECT_EQ(TVendorLibrary::Load(kBrenvoLibrary, kBrenvoEntryPoints, t.env.instance), library);
  for (const char* name : kBrenvoEntryPoints) {
    EXPECT_NE(library->EntryPoint<void (*)()>(name), nullptr) << name;
  }
  EXPECT_EQ(library->EntryPoint<void (*)()>("standIn_CallLog"), nullptr);  // not asked for

  // The entry points reach the library.
  auto open = library->EntryPoint<int (*)()>("brenvoOpen");
  auto setLed = library->EntryPoint<void (*)(int, unsigned char)>("brenvoSetLed");
  ASSERT_TRUE(open && setLed);
  EXPECT_EQ(open(), 0);
  setLed(255, 0);
  void* self = dlopen("libbrenvo.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  auto log = reinterpret_cast<const char* (*)()>(dlsym(self, "standIn_CallLog"));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(QByteArray(log()).endsWith("Open\nSetLed 255 0\n")) << log();
  dlclose(self);
}

TEST(VendorLibrary, AMissingLibraryOrEntryPointFailsWithTheFileNameAndLogsWhy) {
  struct Case {
    QString file;
    QString logged;  // a part of the logged reason
  };
  for (const Case& c : {Case{QStringLiteral("libbrenvo_partial.so"), QStringLiteral("brenvoEnableLogging")},
                        Case{QStringLiteral("libvelora_no_such_console.so"), QStringLiteral("libvelora_no_such_console.so")}}) {
    test::TRemoteTestEnvironment t{};
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again
      try {
        TVendorLibrary::Load(c.file, kBrenvoEntryPoints, t.env.instance);
        ADD_FAILURE() << "loaded " << c.file.toStdString();
      } catch (const EMessage& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error loading ") + c.file);
      }
    }
    ASSERT_TRUE(t.errors.WaitFor(2));
    const QStringList lines = t.errors.Lines();
    EXPECT_EQ(lines.filter(c.logged).size(), 2) << lines.join('\n').toStdString();
  }
}

}  // namespace
}  // namespace velora
