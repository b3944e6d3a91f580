/*
 * Checks the process-wide icon lists and skin category that InitializeUserInterfaceValues sets up
 * and FinalizeUserInterfaceValues releases, and the icon lists built directly from a PNG store.
 * The image tests fill a temporary folder, open a store over it and look at pixels of the
 * resulting lists; a file is found by a prefix and the member's name in lower case, as "icon_" and
 * "X" give icon_x.png. Tests that build the shared values use a fixture that releases them
 * afterwards, so none starts with another's lists.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "application/ini_configuration.h"
#include "framework/strings.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "model/item_types.h"

using namespace velora;

namespace {

// An images folder with icons of the given names, each a square of one opaque colour. The store
// made over it is given the folder for its compiled images as well, so that it holds these icons
// only (the program's own icons would fill every gap).
class ImagesFolder {
 public:
  void Add(const QString& name, int size, QColor color = Qt::red) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(dir_.filePath(name + QStringLiteral(".png")), "PNG"));
  }
  QString Path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// True only if every pixel is fully transparent. An image without pixels counts as blank too, so
// the size has to be checked apart from this.
bool IsBlank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

// Tests build the process-wide values themselves and release them again.
class UserInterfaceValues : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, and after a test that has already released the values,
  // so a second release must do no harm.
  void TearDown() override { FinalizeUserInterfaceValues(); }
};

TEST(SkinCategory, IsSkinAndEightUpperCaseHexDigitsBelow80000000AndDiffersBetweenDraws) {
  // The first digit 0 to 7 keeps the number at 7FFFFFFF or below; with the five characters of
  // "skin_" the eight digits make 13.
  const QRegularExpression form(QStringLiteral("^skin_[0-7][0-9A-F]{7}$"));
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const QString category = NewRandomSkinCategory();
    EXPECT_TRUE(form.match(category).hasMatch()) << category.toStdString();
    EXPECT_EQ(category.size(), 13);
    seen.insert(category);
  }
  // Random draws may repeat, so just two different values among the 50 are asked for.
  EXPECT_GT(seen.size(), 1);
}

TEST_F(UserInterfaceValues, ListsHoldOneImagePerMemberInMemberOrderAndBlanksWhereTheStoreHasNone) {
  ImagesFolder images;
  images.Add(QStringLiteral("timing_hard"), 32);  // scaled to each list's size
  images.Add(QStringLiteral("itemtype_stationid"), 16);
  images.Add(QStringLiteral("itemtype_custom3"), 16);
  InitializeUserInterfaceValues(TPNGStore(images.Path(), images.Path()));

  ASSERT_NE(TimingImages16(), nullptr);
  ASSERT_NE(TimingImages22(), nullptr);
  ASSERT_NE(ItemTypeImages16(), nullptr);
  EXPECT_EQ(TimingImages16()->Count(), 6);
  EXPECT_EQ(TimingImages22()->Count(), 6);
  EXPECT_EQ(ItemTypeImages16()->Count(), 32);

  struct Case {
    TPNGImageList* list;
    int size;
  };
  for (const Case& c :
       {Case{TimingImages16(), 16}, Case{TimingImages22(), 22}, Case{ItemTypeImages16(), 16}}) {
    EXPECT_EQ(c.list->Size(), c.size);
    for (int i = 0; i < c.list->Count(); ++i) {
      EXPECT_EQ(c.list->Image(i).size(), QSize(c.size, c.size)) << i;
    }
  }
  // Only the icons that exist are drawn; the missing one before "timing_hard" keeps index 0.
  for (TPNGImageList* timing : {TimingImages16(), TimingImages22()}) {
    // Blank exactly when the index is not timHard: a missing icon keeps its place, otherwise later
    // ones would move to the index of another member.
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(IsBlank(timing->Image(i)), i != int(timHard)) << "timing " << i;
    }
  }
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(IsBlank(ItemTypeImages16()->Image(i)), i != int(pitStationID) && i != int(pitCustom3))
        << i;
  }
  // Near the middle of the 22-pixel image; scaling one even colour down from 32 leaves it red.
  EXPECT_EQ(QColor(TimingImages22()->Image(int(timHard)).pixel(11, 11)), QColor(Qt::red));
}

TEST_F(UserInterfaceValues, SkinCategoryIsSetAtStartAndEmptiedWithTheListsAtTheEnd) {
  ImagesFolder images;  // empty: every icon is blank
  InitializeUserInterfaceValues(TPNGStore(images.Path(), images.Path()));
  EXPECT_TRUE(SkinCategory().startsWith(QStringLiteral("skin_")));
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(IsBlank(ItemTypeImages16()->Image(i))) << i;

  FinalizeUserInterfaceValues();
  EXPECT_EQ(TimingImages16(), nullptr);
  EXPECT_EQ(TimingImages22(), nullptr);
  EXPECT_EQ(ItemTypeImages16(), nullptr);
  EXPECT_TRUE(SkinCategory().isEmpty());
}

TEST_F(UserInterfaceValues, SkinReadsBeforeTheSkinModuleGiveTheDefaultAndCreateNoFile) {
  ImagesFolder images;
  InitializeUserInterfaceValues(TPNGStore(images.Path(), images.Path()));
  QTemporaryDir configFolder;
  {
    // The first configuration is flushed and goes out of scope before the second is opened, so the
    // values read below come from the file and not from memory.
    Ref<IConfiguration> config = CreateIniFileConfiguration(configFolder.path());
    config->WriteString(ccSkin, QStringLiteral("Button"), QStringLiteral("Color"),
                        QStringLiteral("#FF0000"));
    config->Flush();
  }
  {
    Ref<IConfiguration> config = CreateIniFileConfiguration(configFolder.path());
    // Button.Color exists under ccSkin, but the random category does not fall back to it: the
    // caller's default is returned.
    EXPECT_EQ(config->ReadString(SkinCategory(), QStringLiteral("Button"), QStringLiteral("Color"),
                                 QStringLiteral("#000000")),
              QStringLiteral("#000000"));
    EXPECT_EQ(
        config->ReadString(ccSkin, QStringLiteral("Button"), QStringLiteral("Color"), QString()),
        QStringLiteral("#FF0000"));
  }
  EXPECT_FALSE(QFileInfo::exists(ConfigCategoryFile(configFolder.path(), SkinCategory())));
}

TEST(PNGImageList, OptionsFadeAndGreyTheStoredIcons) {
  ImagesFolder images;
  images.Add(QStringLiteral("icon_x"), 16, QColor(255, 0, 0));
  const TPNGStore store(images.Path());
  struct Case {
    bool blended, grayed;
    int alpha;
    bool grey;
  };
  // Blending halves the alpha, 255 to 127 with the remainder dropped; greying leaves alpha alone,
  // and both combine.
  for (const Case& c : {Case{false, false, 255, false}, Case{true, false, 127, false},
                        Case{false, true, 255, true}, Case{true, true, 127, true}}) {
    std::unique_ptr<TPNGImageList> list(
        CreatePNGImageListFromStrings(nullptr, 16, QStringLiteral("icon_"), c.blended, c.grayed,
                                      TStringsAdapter::FromList({QStringLiteral("X")}), store));
    ASSERT_EQ(list->Count(), 1);
    const QRgb pixel = list->Image(0).pixel(8, 8);
    EXPECT_EQ(qAlpha(pixel), c.alpha) << c.blended << c.grayed;
    // Pure red has 255 against 0, so equal red and green prove that the colour is gone.
    EXPECT_EQ(qRed(pixel) == qGreen(pixel), c.grey) << c.blended << c.grayed;
  }
}

TEST(PNGImageList, UnreadableIconFileTakesItsPlaceAsBlank) {
  ImagesFolder images;
  images.Add(QStringLiteral("a_one"), 16);
  QFile broken(QDir(images.Path()).filePath(QStringLiteral("a_two.png")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // The file exists under the right name but cannot be decoded; it has to be treated as a blank,
  // leaving "Three" at index 2.
  broken.write("not a png");
  broken.close();
  images.Add(QStringLiteral("a_three"), 16);
  std::unique_ptr<TPNGImageList> list(CreatePNGImageListFromStrings(
      nullptr, 16, QStringLiteral("a_"), false, false,
      TStringsAdapter::FromList(
          {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}),
      TPNGStore(images.Path(), images.Path())));
  ASSERT_EQ(list->Count(), 3);
  EXPECT_FALSE(IsBlank(list->Image(0)));
  EXPECT_TRUE(IsBlank(list->Image(1)));
  EXPECT_FALSE(IsBlank(list->Image(2)));
}

}  // namespace
