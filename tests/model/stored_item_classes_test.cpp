// Stored items are made by the first class registered for their identifier, from both stored
// forms: the factory remembers that class per identifier and must forget it when another class is
// registered; classes described without their own type are made through the general interface.
#include <gtest/gtest.h>

#include "item_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

// A kind that also takes the test kind's identifier.
class TTakeoverItem : public TCueablePlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTakeoverItem, TCueablePlaylistItem>(
        {ClassIDAttribute(QStringLiteral("Takeover")), OtherClassIDAttribute(QStringLiteral("TestCueable")),
         ClassDescriptionAttribute(QStringLiteral("Takeover"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTakeoverItem>(
        &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TTakeoverItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// The same again, described as a plain factory class that makes its objects as IInterface.
class TPlainClassItem : public TTakeoverItem {
public:
  using TTakeoverItem::TTakeoverItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainClassItem, TTakeoverItem>(
        {ClassIDAttribute(QStringLiteral("PlainClass")), OtherClassIDAttribute(QStringLiteral("TestCueable")),
         ClassDescriptionAttribute(QStringLiteral("Plain class"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPlainClassItem>(
        &TTakeoverItem::PersistentClass(), [](TFieldTable<TPlainClassItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

TEST(StoredItemClasses, ALaterClassForTheIdentifierMakesTheNextItems) {
  TItemInstance f;
  f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), 0);
  const QString xml = QStringLiteral(
      "<PlaylistItem Class=\"TestCueable\"><Title>One</Title><Markers><Marker Type=\"CueIn\" Position=\"1.500\"/>"
      "</Markers></PlaylistItem>");
  auto original = f.Factory().CreatePlaylistItemFromXMLString(xml);
  ASSERT_TRUE(std::dynamic_pointer_cast<TTestCueableItem>(original));
  const Ref<IPersistentObject> tree = original->Save(0)->AsObject();

  struct Step {
    const char* what;
    std::function<void()> registerClass;
    std::function<bool(const Ref<IPlaylistItem>&)> isExpectedKind;
  };
  const Step steps[] = {
      {"the class first registered", [] {},
       [](const Ref<IPlaylistItem>& i) { return typeid(*i) == typeid(TTestCueableItem); }},
      {"a class of higher priority registered after items were read",
       [&] { f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTakeoverItem>(), 10); },
       [](const Ref<IPlaylistItem>& i) { return typeid(*i) == typeid(TTakeoverItem); }},
      {"a class of lower priority changes nothing",
       [&] { f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), -10); },
       [](const Ref<IPlaylistItem>& i) { return typeid(*i) == typeid(TTakeoverItem); }},
      {"a plain factory class",
       [&] {
         auto plain = std::make_shared<TClassInfoFactoryClass>(
             TPlainClassItem::ClassInfo(), [](const Ref<IInstanceData>& instance, const QVariantList*) {
               return Ref<IInterface>(CreateObject<TPlainClassItem>(instance));
             });
         f.Factory().RegisterClass(IID_IPlaylistItem, plain, 20);
       },
       [](const Ref<IPlaylistItem>& i) { return typeid(*i) == typeid(TPlainClassItem); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.registerClass();
    // Twice each: the second read finds the class remembered by the first.
    for (int round = 0; round < 2; ++round) {
      for (const Ref<IPlaylistItem>& item : {f.Factory().CreatePlaylistItemFromXMLString(xml),
                                             f.Factory().CreatePlaylistItemFromPersistentObject(tree)}) {
        ASSERT_TRUE(item);
        EXPECT_TRUE(step.isExpectedKind(item)) << typeid(*item).name();
        EXPECT_EQ(item->GetTitle(), QStringLiteral("One"));
        EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1.5);
      }
    }
  }
  // An identifier no class takes stays an error, also when asked again.
  for (int round = 0; round < 2; ++round) {
    EXPECT_THROW(f.Factory().CreatePlaylistItemFromXMLString(QStringLiteral("<PlaylistItem Class=\"Nobody\"/>")),
                 EFactoryError);
  }
}

}  // namespace
}  // namespace velora
