/*
 * Builds a small chain of classes carrying descriptive attributes and checks what each class
 * reports about itself, what it takes from its ancestors and which defaults apply when nothing is
 * declared. Each class exposes one lazily built record through a static function, and a child's
 * record is linked to its parent's by the template arguments. The last test shows that texts are
 * translated when a record is first used and then kept, so what is installed at that moment
 * decides the language.
 */
#include "framework/class_attributes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "translation_catalogue.h"

namespace velora {
namespace {

struct TTestRoot {
  static const TClassInfo& ClassInfo() {
    // A local static is built on the first call, once even when threads race, so a child can reach
    // its parent's record without depending on the order of global initialisation.
    static const TClassInfo info = TClassInfo::Make<TTestRoot>();
    return info;
  }
};

struct TTestAction : TTestRoot {
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestAction, TTestRoot>(
        {ClassIDAttribute("Action"), ClassTypeDescriptionAttribute("Action"),
         XMLNodeNameAttribute("Action")});
    return info;
  }
};

struct TTestFileItem : TTestAction {
  static const TClassInfo& ClassInfo() {
    // Eight attributes in all. Priority is given twice and the other IDs twice, to show that the
    // first kind overrides while the second collects.
    static const TClassInfo info = TClassInfo::Make<TTestFileItem, TTestAction>(
        {ClassIDAttribute("File"), OtherClassIDAttribute("MP3File"), OtherClassIDAttribute("WAVFile"),
         ClassDescriptionAttribute("Audio file"), ClassCategoryAttribute("Files"),
         ClassPriorityAttribute(10), ClassColorAttribute(RGBToColor(1, 2, 3)),
         ClassPriorityAttribute(20)});
    return info;
  }
};

// Inherits a class with an ID but declares none of its own.
struct TTestSpecialAction : TTestAction {
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestSpecialAction, TTestAction>();
    return info;
  }
};

TEST(ClassAttributes, ClassWithoutAttributes) {
  const TClassInfo& c = TTestRoot::ClassInfo();
  EXPECT_EQ(c.ClassName(), "TTestRoot");
  EXPECT_EQ(c.GetClassID(), "TTestRoot");
  EXPECT_EQ(c.GetClassDescription(), "TTestRoot");
  EXPECT_EQ(c.GetClassCategory(), "");
  EXPECT_EQ(c.GetClassPriority(), 0);
  EXPECT_EQ(c.GetClassColor(), 0x1FFFFFFF);
  EXPECT_EQ(c.GetClassTypeDescription(), "Unknown");
  EXPECT_EQ(c.Parent(), nullptr);
}

TEST(ClassAttributes, OwnAttributesOnlyButTypeDescriptionInherited) {
  const TClassInfo& special = TTestSpecialAction::ClassInfo();
  EXPECT_EQ(special.GetClassID(), "TTestSpecialAction");  // not the parent's "Action"
  EXPECT_EQ(special.GetClassTypeDescription(), "Action");
  // The XML node name is declared only on the parent, and the inherited lookup climbs the chain to
  // find it.
  ASSERT_NE(special.FindInherited(TClassAttributeKind::XMLNodeName), nullptr);
  EXPECT_EQ(special.FindInherited(TClassAttributeKind::XMLNodeName)->Text, "Action");
  EXPECT_TRUE(special.InheritsFrom(TTestRoot::ClassInfo()));
  EXPECT_FALSE(TTestRoot::ClassInfo().InheritsFrom(special));

  const TClassInfo& file = TTestFileItem::ClassInfo();
  EXPECT_EQ(file.GetClassID(), "File");
  EXPECT_EQ(file.GetClassDescription(), "Audio file");
  EXPECT_EQ(file.GetClassCategory(), "Files");
  EXPECT_EQ(file.GetClassPriority(), 20);  // a later attribute of a kind overrides
  EXPECT_EQ(file.GetClassColor(), RGBToColor(1, 2, 3));
  EXPECT_EQ(file.GetClassAttributes().OtherIDs, QStringList({"MP3File", "WAVFile"}));
}

TEST(ClassAttributes, SupportsClassIdExactForIdAnyCaseForOthers) {
  const TClassInfo& file = TTestFileItem::ClassInfo();
  EXPECT_TRUE(file.SupportsClassID("File"));
  EXPECT_FALSE(file.SupportsClassID("file"));
  EXPECT_TRUE(file.SupportsClassID("MP3File"));
  EXPECT_TRUE(file.SupportsClassID("mp3file"));
  EXPECT_TRUE(file.SupportsClassID("WAVFILE"));
  // An ancestor's ID does not count: a file item is an action by inheritance but does not answer
  // to "Action".
  EXPECT_FALSE(file.SupportsClassID("Action"));
  EXPECT_TRUE(TTestRoot::ClassInfo().SupportsClassID("TTestRoot"));
}

TEST(ClassAttributes, EnumeratesOwnThenAncestors) {
  QStringList seen;
  TTestFileItem::ClassInfo().EnumClassAttributes([&](const TClassAttribute& a) {
    seen << a.Text;
    return true;
  });
  EXPECT_EQ(seen.first(), "File");
  EXPECT_EQ(seen.last(), "Action");
  // Eight attributes of the class itself, then three from its parent; the root declares none.
  EXPECT_EQ(seen.size(), 8 + 3);
  int visited = 0;
  // Returning false stops the walk. The first call gives 1 < 2 and goes on, the second gives 2 < 2
  // and ends it.
  TTestFileItem::ClassInfo().EnumClassAttributes([&](const TClassAttribute&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

TEST(ClassAttributes, DescriptionTranslatedOnceAndCached) {
  // A class local to this test, so no other test can have used its record before the catalogue is
  // in place.
  struct TTestLate {
    static const TClassInfo& ClassInfo() {
      static const TClassInfo info =
          TClassInfo::Make<TTestLate>({ClassDescriptionAttribute("Jingle"), ClassCategoryAttribute("Audio")});
      return info;
    }
  };
  {
    // The first request for the description must fall inside this block. Once the scope has ended,
    // the German text can come only from the stored record.
    test::ScopedGermanCatalogue catalogue({{QString("Jingle"), QString("Erkennungsmelodie")}});
    ASSERT_TRUE(catalogue.Ok());
    // Many threads asking at once build the record exactly once.
    std::vector<std::thread> threads;
    std::atomic<int> german{0};
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        if (TTestLate::ClassInfo().GetClassDescription() == "Erkennungsmelodie") ++german;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(german.load(), 8);
  }
  // The record keeps the language of its first use.
  EXPECT_EQ(TTestLate::ClassInfo().GetClassDescription(), "Erkennungsmelodie");
  // The catalogue has no entry for "Audio", so the category keeps its source text.
  EXPECT_EQ(TTestLate::ClassInfo().GetClassCategory(), "Audio");
}

}  // namespace
}  // namespace velora
