#include "framework/update_object.h"

#include "core_test_support.h"
#include "framework/message_queue.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

using test::NewTestInstance;
using test::TMessageRecorder;

// An update object with one recorded field and a counter of its hooks.
class TProbe : public TUpdateObject {
public:
  using TUpdateObject::TUpdateObject;
  int value = 0;
  void SetValue(int v, uint32_t bits) { SetLocked(value, v, bits); }
  using TUpdateObject::fChanged;
};

TEST(UpdateObject, NestedUpdatesPostOneChangeWithUnionOfFlags) {
  auto instance = NewTestInstance();
  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  auto probe = CreateObject<TProbe>(instance);
  probe->AddObserver(handle);
  probe->BeginUpdate();
  probe->SetValue(1, 0x10);
  probe->BeginUpdate();
  probe->SetValue(2, 0x20);
  probe->EndUpdate();
  EXPECT_EQ(recorder.Count(), 0u);
  probe->EndUpdate();
  ASSERT_EQ(recorder.Count(), 1u);
  auto m = recorder.Seen()[0].message;
  EXPECT_EQ(m->GetMessageType(), "CHANGE");
  EXPECT_EQ(m->GetSender(), probe->GetObjectID());
  EXPECT_EQ(m->GetData(0).toUInt(), 0x30u);
}

}  // namespace
}  // namespace velora
