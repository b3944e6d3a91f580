// Base instance forms: class metadata from the attributes, image lists shared by the windows of a
// class and built ancestors first, the first-show hook, engine messages on the GUI thread, and the
// factory adapter.
#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>

#include "framework/core_test_support.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "gui/base_instance_form.h"
#include "gui/png_image_store.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

// A form class declared without attributes, so the tests can see what the metadata falls back to:
// the class's own name as ID and description, and no image lists.
class TPlainForm : public TBaseInstanceForm {
 public:
  TPlainForm(QWidget* owner, Ref<IInstanceData> instance) : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainForm, TBaseInstanceForm>();
    return info;
  }
};

class TIconForm : public TBaseInstanceForm {
 public:
  // The info parameter lets a derived class hand its own metadata up the constructor chain; the
  // default serves windows of this class itself. Without it a TMoreIconsForm would show
  // TIconForm's ID and images.
  TIconForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo())
      : TBaseInstanceForm(owner, std::move(instance), info) {}
  static const TClassInfo& ClassInfo() {
    // Order matters among the image attributes. Red and Green come before
    // PNGImageSizeAttribute(32) and go into the 16 pixel list; Blue follows it and is the only
    // image of the 32 pixel list.
    static const TClassInfo info = TClassInfo::Make<TIconForm, TBaseInstanceForm>(
        {ClassIDAttribute("IconForm"), OtherClassIDAttribute("Old"), ClassDescriptionAttribute("Icons"),
         ClassTypeDescriptionAttribute("Tool window"), PNGImageAttribute("Red"), PNGImageAttribute("Green"),
         PNGImageSizeAttribute(32), PNGImageAttribute("Blue")});
    return info;
  }
  int firstShows = 0;
  QStringList messages;
  void FirstShow() override { ++firstShows; }
  void HandleMessage(const Ref<IBaseMessage>& message) override { messages << message->GetMessageType(); }
};

class TMoreIconsForm : public TIconForm {
 public:
  TMoreIconsForm(QWidget* owner, Ref<IInstanceData> instance) : TIconForm(owner, std::move(instance), ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    // The ancestor's size of 32 does not carry over: Blue and Missing land in the 16 pixel list,
    // behind the inherited Red and Green, at indices 2 and 3. Disabled images are asked for here
    // and not by the ancestor.
    static const TClassInfo info = TClassInfo::Make<TMoreIconsForm, TIconForm>(
        {PNGUseDisabledImagesAttribute(), PNGImageAttribute("Blue"), PNGImageAttribute("Missing")});
    return info;
  }
};

// Icons "red", "green", "blue" in an images folder the forms read from.
class FormImages {
 public:
  // The pictures are written before the store is made over their folder. A test declares this
  // object ahead of its forms, so that they are destroyed first, while the store still exists.
  FormImages() : store_(nullptr) {
    Paint("red", Qt::red);
    Paint("green", Qt::green);
    Paint("blue", Qt::blue);
    Reload();
  }
  // Forms reach the store through a static setting, so it is cleared here, before the members go
  // and the pointer would be left dangling.
  ~FormImages() { TBaseInstanceForm::SetImageStore(nullptr); }
  void Paint(const QString& name, QColor color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    // A failed ASSERT returns from Paint only; the caller carries on with the failure recorded.
    ASSERT_TRUE(image.save(dir_.filePath(name + ".png")));
  }
  // Makes a fresh store over the same folder, so lists built from now on can show repainted
  // pictures. Lists that a living window already holds stay as they are.
  void Reload() {
    store_ = std::make_unique<TPNGStore>(dir_.path(), dir_.path());
    TBaseInstanceForm::SetImageStore(store_.get());
  }

 private:
  // Declared before store_, so the folder is removed only after the store has been destroyed.
  QTemporaryDir dir_;
  std::unique_ptr<TPNGStore> store_;
};

// Samples the centre pixel, (8, 8) for size 16. A QColor made from a QRgb ignores alpha, so tests
// of transparency read the raw pixel with qAlpha instead.
QColor At(TPNGImageList* list, int index) { return QColor(list->Image(index).pixel(list->Size() / 2, list->Size() / 2)); }

}  // namespace

TEST(BaseInstanceForm, ClassMetadataComesFromTheClassAttributes) {
  auto plain = CreateFormAdapter<TPlainForm>();
  EXPECT_EQ(plain->GetClassID(), "TPlainForm");
  EXPECT_EQ(plain->GetClassDescription(), "TPlainForm");
  EXPECT_EQ(plain->GetClassTypeDescription(), "Unknown");
  EXPECT_EQ(plain->GetClassColor(), 0x1FFFFFFF);
  EXPECT_EQ(plain->GetClassPriority(), 0);

  auto icons = CreateFormAdapter<TIconForm>();
  EXPECT_EQ(icons->GetClassID(), "IconForm");
  EXPECT_TRUE(icons->SupportsClassID("IconForm"));
  EXPECT_TRUE(icons->SupportsClassID("Old"));
  EXPECT_FALSE(icons->SupportsClassID("Other"));
  EXPECT_EQ(icons->GetOtherClassIDs(), QStringList{"Old"});
  // The type description is inherited from TIconForm, but the class ID is not and falls back to
  // the class name.
  EXPECT_EQ(CreateFormAdapter<TMoreIconsForm>()->GetClassTypeDescription(), "Tool window");
  EXPECT_EQ(CreateFormAdapter<TMoreIconsForm>()->GetClassID(), "TMoreIconsForm");
}

TEST(BaseInstanceForm, AdapterMakesFormsOnlyThroughCreateForm) {
  auto instance = test::NewTestInstance();
  auto adapter = CreateFormAdapter<TPlainForm>();
  for (int withParameters : {0, 1}) {
    try {
      if (withParameters) adapter->CreateInstanceWithParameters(instance, {});
      else adapter->CreateInstance(instance);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Use CreateForm.");
    }
  }
  // No owner is given, so the unique_ptr takes charge of the form.
  std::unique_ptr<TBaseInstanceForm> form(adapter->CreateForm(nullptr, instance));
  ASSERT_NE(dynamic_cast<TPlainForm*>(form.get()), nullptr);
  EXPECT_EQ(form->Instance(), instance);
  // A class without image attributes has no lists.
  EXPECT_THROW(form->GetImages(16), EListError);
}

TEST(BaseInstanceForm, ImageListsHoldTheAncestorsImagesFirstPerSize) {
  FormImages images;
  auto instance = test::NewTestInstance();
  TMoreIconsForm form(nullptr, instance);
  TPNGImageList* list16 = form.GetImages(16);
  ASSERT_EQ(list16->Count(), 4);
  EXPECT_EQ(At(list16, 0), QColor(Qt::red));
  EXPECT_EQ(At(list16, 1), QColor(Qt::green));
  EXPECT_EQ(At(list16, 2), QColor(Qt::blue));
  EXPECT_EQ(qAlpha(list16->Image(3).pixel(8, 8)), 0);  // "Missing" keeps its index as a blank
  EXPECT_EQ(form.GetImages(-1), list16);                 // the first size declared
  ASSERT_EQ(form.GetImages(32)->Count(), 1);
  EXPECT_EQ(form.GetImages(32)->Size(), 32);
  // Disabled lists: grey and half transparent.
  const QRgb grey = form.GetDisabledImages(16)->Image(0).pixel(8, 8);
  EXPECT_EQ(qRed(grey), qGreen(grey));
  // Half of 255, rounded down.
  EXPECT_EQ(qAlpha(grey), 127);
  // The ancestor alone has no disabled lists.
  TIconForm plainIcons(nullptr, instance);
  EXPECT_EQ(plainIcons.GetDisabledImages(16), nullptr);
  EXPECT_EQ(plainIcons.GetImages(16)->Count(), 2);
}

TEST(BaseInstanceForm, WindowsOfOneClassShareTheirListsUntilTheLastCloses) {
  FormImages images;
  auto instance = test::NewTestInstance();
  auto first = std::make_unique<TIconForm>(nullptr, instance);
  // The red picture changes on disk while the first window still holds its lists, so the second
  // window tells shared lists from newly built ones.
  images.Paint("red", Qt::yellow);
  images.Reload();
  auto second = std::make_unique<TIconForm>(nullptr, instance);
  EXPECT_EQ(second->GetImages(16), first->GetImages(16));
  EXPECT_EQ(At(second->GetImages(16), 0), QColor(Qt::red));  // built once, with the first window
  first.reset();
  EXPECT_EQ(At(second->GetImages(16), 0), QColor(Qt::red));
  second.reset();
  TIconForm third(nullptr, instance);
  EXPECT_EQ(At(third.GetImages(16), 0), QColor(Qt::yellow));  // built anew
}

TEST(BaseInstanceForm, FirstShowRunsOnceAndMessagesArriveOnTheGuiThread) {
  auto instance = test::NewTestInstance();
  TIconForm form(nullptr, instance);
  EXPECT_EQ(form.firstShows, 0);
  form.show();
  form.hide();
  form.show();
  EXPECT_EQ(form.firstShows, 1);

  ASSERT_NE(form.MessageQueue(), nullptr);
  instance->GetMessageDispatcher()->PostMessage(form.MessageQueue()->GetHandle(), NewMessage(0, "ENGINE_NEWS"));
  // A posted message is handled only once events run, hence the wait.
  EXPECT_TRUE(test::RunEventsUntil([&] { return !form.messages.isEmpty(); }));
  EXPECT_EQ(form.messages, QStringList{"ENGINE_NEWS"});
}

TEST(BaseInstanceForm, AModalWindowOpensOverItsOwnerWithTheKeyboardAndHandsItBack) {
  auto instance = test::NewTestInstance();
  QWidget owner;
  owner.setGeometry(100, 80, 600, 400);
  owner.show();
  owner.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
  struct TCase {
    const char* name;
    bool placed;  // moved by the form itself (a stored placement)
  };
  for (const TCase c : {TCase{"nobody placed it", false}, TCase{"placed", true}}) {
    SCOPED_TRACE(c.name);
    TPlainForm form(&owner, instance);
    form.resize(200, 100);
    if (c.placed) form.move(7, 9);
    QPoint seenAt;
    QWidget* active = nullptr;
    // The responder acts on the window while ShowModal blocks; CloseModal(1) then ends it and
    // supplies its return value.
    test::TModalResponder responder({[&](QWidget* modal) {
      EXPECT_TRUE(test::RunEventsUntil([&] { return QApplication::activeWindow() == modal; }));
      active = QApplication::activeWindow();
      seenAt = modal->pos();
      static_cast<TBaseInstanceForm*>(modal)->CloseModal(1);
    }});
    EXPECT_EQ(form.ShowModal(), 1);
    EXPECT_EQ(active, &form);
    // An unplaced form is centred on its owner. QRect puts the centre of a 200 by 100 form at (99,
    // 49) from its corner, so with a frameless owner centred at (399, 279) the form opens at (300,
    // 230).
    if (c.placed)  // where it was put (give or take the platform's frame)
      EXPECT_LE((seenAt - QPoint(7, 9)).manhattanLength(), 4);
    else
      EXPECT_EQ(seenAt, owner.frameGeometry().center() - QPoint(99, 49));
    EXPECT_TRUE(test::RunEventsUntil([&] { return QApplication::activeWindow() == &owner; }));
  }
  // Larger than the screen: as large as the screen, and whole on it.
  TPlainForm large(&owner, instance);
  large.resize(5000, 4000);
  QRect seen;
  test::TModalResponder responder({[&](QWidget* modal) {
    seen = modal->geometry();
    static_cast<TBaseInstanceForm*>(modal)->CloseModal(1);
  }});
  large.ShowModal();
  const QRect free = owner.screen()->availableGeometry();
  EXPECT_TRUE(free.contains(seen)) << seen.x() << "," << seen.y() << " " << seen.width() << "x"
                                   << seen.height();
}
