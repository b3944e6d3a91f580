#include <gtest/gtest.h>

#include <string>

#include "require_all.h"

#ifdef VELORA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Under VELORA_TEST_REQUIRE_ALL a skipped test is a failed one, whichever test skipped and why.
// The failure is added at the test's end, while it is still the current test, and before the
// printer (an earlier listener, told later) reports it.
class TSkipIsFailure final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string reasons;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reasons += std::string(" ") + part.message();
    }
    ADD_FAILURE() << "skipped where every tool and server must be present (VELORA_TEST_REQUIRE_ALL):"
                  << reasons;
  }
};

}  // namespace

// Declared weak: a test binary that never made a message queue does not link the message layer,
// and then has no delivery to stop.
namespace velora {
void StopMessageDelivery() __attribute__((weak));
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  if (velora::test::RequireAll()) ::testing::UnitTest::GetInstance()->listeners().Append(new TSkipIsFailure);
  TestApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // Delivery stops here, before any static is destroyed: the class tables and other statics made
  // after the message layer was would otherwise be destroyed before its exit handler joins the
  // threads that may still read them.
  if (velora::StopMessageDelivery) velora::StopMessageDelivery();
  return result;
}
