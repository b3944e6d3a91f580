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

// The plain item's class as a factory class without an item creator: its items are made by the
// general path and asked for their interfaces.
Ref<IFactoryClass> PlainFactoryClass() {
  return std::make_shared<TClassInfoFactoryClass>(
      TPlainClassItem::ClassInfo(), [](const Ref<IInstanceData>& instance, const QVariantList*) {
        return Ref<IInterface>(CreateObject<TPlainClassItem>(instance));
      });
}

// A file kind that remembers the name an older file stored it under.
class TOldNamesItem : public TCueablePlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TOldNamesItem, TCueablePlaylistItem>(
        {ClassIDAttribute(QStringLiteral("File")), ClassDescriptionAttribute(QStringLiteral("Old names"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TOldNamesItem>(
        &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TOldNamesItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void HandleTranslatedClassName(const QString& iClassName) override { storedAs.append(iClassName); }
  QStringList storedAs;
};

// Each stored form of a class name, read in an order where each one follows another form of the
// same or of another class: every item is of the class its own name gives, and only an item
// stored under an old name hears that name.
TEST(StoredItemClasses, EveryStoredFormOfAClassNameMakesItsKind) {
  TItemInstance f;
  f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), 0);
  f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TOldNamesItem>(), 100);
  struct Case {
    const char* xml;
    bool oldNames;         // made as the file kind (else the test kind)
    const char* storedAs;  // the old name it hears, or null
  };
  const Case cases[] = {
      {"<PlaylistItem Class=\"TestCueable\"><Title>A</Title></PlaylistItem>", false, nullptr},
      {"<PlaylistItem Class=\"TestCueable\"><Title>A</Title></PlaylistItem>", false, nullptr},
      {"<TestCueable><Title>A</Title></TestCueable>", false, nullptr},
      {"<TestCueable><Title>A</Title></TestCueable>", false, nullptr},
      {"<PlaylistItem Class=\"MP3File\"><Title>A</Title></PlaylistItem>", true, "MP3File"},
      {"<PlaylistItem Class=\"MP3File\"><Title>A</Title></PlaylistItem>", true, "MP3File"},
      {"<MP3File><Title>A</Title></MP3File>", true, "MP3File"},
      {"<PlaylistItem Class=\"File\"><Title>A</Title></PlaylistItem>", true, nullptr},
      {"<File><Title>A</Title></File>", true, nullptr},
      {"<PlaylistItem Class=\"MP3File\"><Title>A</Title></PlaylistItem>", true, "MP3File"},
      {"<FLACFile><Title>A</Title></FLACFile>", true, "FLACFile"},
      {"<FLACFile><Title>A</Title></FLACFile>", true, "FLACFile"},
      {"<WAVFile><Title>A</Title></WAVFile>", true, "WAVFile"},
      {"<PlaylistItem Class=\"NetworkFile\"><Title>A</Title></PlaylistItem>", true, "NetworkFile"},
      {"<PlaylistItem Class=\"File\"><Title>A</Title></PlaylistItem>", true, nullptr},
      {"<PlaylistItem Class=\"TestCueable\"><Title>A</Title></PlaylistItem>", false, nullptr},
      {"<OggFile><Title>A</Title></OggFile>", true, "OggFile"},
      // Names that only look like old ones, and text of the same bytes in another place.
      {"<PlaylistItem Class=\"TestCueable\" Other=\"MP3File\"><Title>A</Title></PlaylistItem>", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto item = f.Factory().CreatePlaylistItemFromXMLString(QString::fromUtf8(c.xml));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetTitle(), QStringLiteral("A"));
    auto oldNames = std::dynamic_pointer_cast<TOldNamesItem>(item);
    EXPECT_EQ(bool(oldNames), c.oldNames) << typeid(*item).name();
    if (!c.oldNames) { EXPECT_EQ(typeid(*item), typeid(TTestCueableItem)); }
    if (oldNames) { EXPECT_EQ(oldNames->storedAs, c.storedAs ? QStringList{QString::fromUtf8(c.storedAs)} : QStringList()); }
  }
  // Names no class takes stay errors whatever was read before them, and old names that are no
  // file kind are not translated.
  for (const char* unknown : {"<PlaylistItem Class=\"Nobody\"/>", "<PlaylistItem/>", "<Nobody/>",
                              "<PlaylistItem Class=\"MP4File\"/>", "<PlaylistItem Class=\"mp3file\"/>",
                              "<PlaylistItem Class=\"\"/>"}) {
    SCOPED_TRACE(unknown);
    for (const char* before : {"<File/>", "<MP3File/>", "<TestCueable/>"}) {
      f.Factory().CreatePlaylistItemFromXMLString(QString::fromUtf8(before));
      EXPECT_THROW(f.Factory().CreatePlaylistItemFromXMLString(QString::fromUtf8(unknown)), EFactoryError);
    }
  }
}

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
         f.Factory().RegisterClass(IID_IPlaylistItem, PlainFactoryClass(), 20);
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

// A read item is held by the reference handed out and by nothing else, whichever way its class
// makes it: it goes when that reference goes.
TEST(StoredItemClasses, AReadItemIsHeldByTheReferenceHandedOutAlone) {
  TItemInstance f;
  const QString xml = QStringLiteral("<PlaylistItem Class=\"TestCueable\"><Title>One</Title></PlaylistItem>");
  const struct {
    const char* what;
    std::function<void()> registerClass;
  } classes[] = {
      {"an adapter", [&] { f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestCueableItem>(), 0); }},
      {"a plain factory class",
       [&] {
         f.Factory().RegisterClass(IID_IPlaylistItem, PlainFactoryClass(), 20);
       }},
  };
  for (const auto& cls : classes) {
    SCOPED_TRACE(cls.what);
    cls.registerClass();
    const Ref<IPersistentObject> tree = f.Factory().CreatePlaylistItemFromXMLString(xml)->Save(0)->AsObject();
    const std::function<Ref<IPlaylistItem>()> reads[] = {
        [&] { return f.Factory().CreatePlaylistItemFromXMLString(xml); },
        [&] { return f.Factory().CreatePlaylistItemFromPersistentObject(tree); },
    };
    for (const auto& read : reads) {
      Ref<IPlaylistItem> item = read();
      ASSERT_TRUE(item);
      EXPECT_EQ(item.use_count(), 1);
      auto object = std::dynamic_pointer_cast<TCueablePlaylistItem>(item);
      ASSERT_TRUE(object);
      EXPECT_EQ(static_cast<IPlaylistItem*>(object.get()), item.get());
      EXPECT_EQ(item.use_count(), 2);
      object.reset();
      EXPECT_EQ(item->GetTitle(), QStringLiteral("One"));
      std::weak_ptr<IPlaylistItem> weak = item;
      item.reset();
      EXPECT_TRUE(weak.expired());
    }
  }
}

}  // namespace
}  // namespace velora
