// The image store: override files before compiled images, logical names through the alias table,
// scaling that keeps the aspect ratio, the cache, and failures for names without an image.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "application/item_types.h"
#include "application/logger.h"
#include "gui/png_image_store.h"

using namespace velora;

namespace {

// A program folder: "images" for the override files, "res" for the compiled images and the alias
// table, each image one opaque colour.
class StoreFolders {
 public:
  // Both folders are made up front because Aliases and the palette test write straight into them,
  // and opening a file for writing does not create its folder.
  StoreFolders() {
    QDir(dir_.path()).mkpath(QStringLiteral("images"));
    QDir(dir_.path()).mkpath(QStringLiteral("res"));
  }
  QString Images() const { return dir_.path() + QStringLiteral("/images"); }
  QString Resources() const { return dir_.path() + QStringLiteral("/res"); }
  // The relative name may contain folders: "set/16/play" ends up as images/set/16/play.png, and
  // Save creates the levels in between.
  void Override(const QString& relative, QSize size, QColor color) {
    Save(Images() + QLatin1Char('/') + relative + QStringLiteral(".png"), size, color);
  }
  // A compiled image is stored under "png_" plus its physical name, with no file extension, for
  // example res/png_set__16__play.
  void Resource(const QString& name, QSize size, QColor color) {
    Save(Resources() + QStringLiteral("/png_") + name, size, color);
  }
  void Aliases(const QByteArray& lines) {
    QFile file(Resources() + QStringLiteral("/PNGALIASES"));
    // A fatal assertion leaves just this helper, not the calling test, which runs on without an
    // alias table. It also forces the helper to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The QFile destructor closes the file and so flushes it, which is why a store built after
    // this call can read the whole table.
    file.write(lines);
  }
  static void Save(const QString& path, QSize size, QColor color) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    // The format is named explicitly because files written through Resource have no suffix from
    // which Qt could derive it.
    ASSERT_TRUE(image.save(path, "PNG"));
  }

 private:
  // Deletes the folder with its contents on destruction. The tests declare the folders before the
  // store, so the files outlive the store that reads them.
  QTemporaryDir dir_;
};

}  // namespace

TEST(PNGStore, OverrideFileWinsOverTheAliasedImageAndScalingKeepsTheAspectRatio) {
  StoreFolders f;
  // The lines end in CR LF here and in a bare LF in the other tests, so both endings have to
  // parse. A CR left on the value would make the PhysicalName check below fail.
  f.Aliases("icon_played=set__16__tick\r\nbutton_start=set__16__play\r\n");
  // Both images have the same size and differ in colour alone, so the colour tells which source
  // was used.
  f.Resource(QStringLiteral("set__16__play"), {20, 10}, Qt::green);
  f.Override(QStringLiteral("button_start"), {20, 10}, Qt::red);
  const TPNGStore store(f.Images(), f.Resources());

  const QImage image = store.GetPNG(QStringLiteral("button_start"), 32, false, false);
  // The requested 32 is the height. The width follows from the 20 x 10 source: 20 x 32 / 10 = 64.
  EXPECT_EQ(image.size(), QSize(64, 32));
  EXPECT_EQ(QColor(image.pixel(30, 16)), QColor(Qt::red));
  // The lookup ignores case, and the override file does not change what the alias table answers.
  EXPECT_EQ(store.PhysicalName(QStringLiteral("BUTTON_START")), QStringLiteral("set__16__play"));
}

TEST(PNGStore, WithoutOverrideTheAliasedCompiledImageOrAPhysicalOverrideIsUsed) {
  StoreFolders f;
  f.Aliases("button_start=set__16__play\n");
  f.Resource(QStringLiteral("set__16__play"), {16, 16}, Qt::green);
  {
    const TPNGStore store(f.Images(), f.Resources());
    const QImage image = store.GetPNG(QStringLiteral("button_start"), 32, false, false);
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(QColor(image.pixel(16, 16)), QColor(Qt::green));
    // A height of -1 means no scaling, so the stored 16 x 16 comes back.
    EXPECT_EQ(store.GetPNG(QStringLiteral("button_start"), -1, false, false).size(), QSize(16, 16));
  }
  // The physical name's own override file ("__" levels as folders) serves every logical name of it.
  f.Override(QStringLiteral("set/16/play"), {16, 16}, Qt::blue);
  // A second store is needed: the first one has already found no override for this image and would
  // not look again.
  const TPNGStore store(f.Images(), f.Resources());
  EXPECT_EQ(QColor(store.GetPNG(QStringLiteral("button_start"), -1, false, false).pixel(1, 1)),
            QColor(Qt::blue));
}

TEST(PNGStore, NameWithoutAnyImageRaises) {
  StoreFolders f;
  f.Aliases("button_start=set__16__play\n");  // aliased, but the physical image is missing
  const TPNGStore store(f.Images(), f.Resources());
  // This name has neither an alias nor a file, the next one has an alias that leads nowhere. Both
  // have to end in the same exception, not in an empty image.
  EXPECT_THROW(store.GetPNG(QStringLiteral("nothing_here"), 16, false, false), EPNGError);
  EXPECT_THROW(store.GetPNG(QStringLiteral("button_start"), 16, false, false), EPNGError);
}

TEST(PNGStore, CacheKeepsOneImagePerNameAndParametersAndOnlyWhenAsked) {
  StoreFolders f;
  f.Override(QStringLiteral("icon_x"), {16, 16}, Qt::red);
  const TPNGStore store(f.Images(), f.Resources());
  const QString name = QStringLiteral("icon_x");

  // Without caching every request loads anew.
  EXPECT_NE(store.GetPNG(name, 16, false, false).cacheKey(), store.GetPNG(name, 16, false, false).cacheKey());
  // The last argument asks the store to keep the result. QImage copies that share their pixels
  // have equal cache keys, so the next check proves that a request without that argument is still
  // served from the cache.
  const QImage cached = store.GetPNG(name, 16, false, false, true);
  EXPECT_EQ(store.GetPNG(name, 16, false, false).cacheKey(), cached.cacheKey());
  // Another parameter set is another entry.
  const QImage grey = store.GetPNG(name, 16, true, false, true);
  EXPECT_NE(grey.cacheKey(), cached.cacheKey());
  // Red has 255 against 0 in these two channels, so equal values show that the third argument took
  // the colour out. The check after it makes sure that the grey version did not alter the cached
  // red one.
  EXPECT_EQ(qRed(grey.pixel(2, 2)), qGreen(grey.pixel(2, 2)));
  EXPECT_EQ(QColor(cached.pixel(2, 2)), QColor(Qt::red));
}

TEST(PNGStore, AnOverrideFoundAbsentIsNotLookedForAgain) {
  StoreFolders f;
  // No alias table is written in this test, so the requested name itself serves as the name of the
  // compiled image.
  f.Resource(QStringLiteral("icon_y"), {16, 16}, Qt::green);
  const TPNGStore store(f.Images(), f.Resources());
  EXPECT_EQ(QColor(store.GetPNG(QStringLiteral("icon_y"), -1, false, false).pixel(1, 1)), QColor(Qt::green));
  // The override appears after the first request. The same store must go on answering green, which
  // means that override files added while a store lives have no effect on names it has already
  // looked up.
  f.Override(QStringLiteral("icon_y"), {16, 16}, Qt::red);
  EXPECT_EQ(QColor(store.GetPNG(QStringLiteral("icon_y"), -1, false, false).pixel(1, 1)), QColor(Qt::green));
  // A new store looks again.
  EXPECT_EQ(QColor(TPNGStore(f.Images(), f.Resources()).GetPNG(QStringLiteral("icon_y"), -1, false, false).pixel(1, 1)),
            QColor(Qt::red));
}

TEST(PNGStore, PaletteImageAtAnotherHeightKeepsItsPixelsOnAChangedCanvas) {
  StoreFolders f;
  QImage palette(8, 8, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  palette.fill(0);
  // In an indexed image setPixel takes an index into the colour table, not a colour: 1 is blue,
  // and the fill with 0 is red.
  palette.setPixel(7, 7, 1);
  // Saved directly because the folder helper writes 32-bit images, and the palette is what matters
  // here.
  ASSERT_TRUE(palette.save(f.Images() + QStringLiteral("/pal.png"), "PNG"));
  const TPNGStore store(f.Images(), f.Resources());
  const QImage image = store.GetPNG(QStringLiteral("pal"), 16, false, false);
  EXPECT_EQ(image.size(), QSize(16, 16));
  // Not scaled: the blue corner pixel stays one pixel at (7, 7).
  EXPECT_EQ(QColor(image.pixel(7, 7)), QColor(Qt::blue));
  // Doubling 8 x 8 to 16 x 16 by scaling would have moved the blue corner to 14..15 and left (7,
  // 7) red. Blue at (7, 7) with red beside it shows that just the canvas grew.
  EXPECT_EQ(QColor(image.pixel(6, 6)), QColor(Qt::red));
}

TEST(TransformPNG, WeightsNeighboursBilinearlyAndRefusesOtherFormats) {
  QImage ramp(2, 1, QImage::Format_RGB32);
  ramp.setPixel(0, 0, qRgb(0, 0, 0));
  ramp.setPixel(1, 0, qRgb(255, 255, 255));
  const QImage wide = TransformPNG(ramp, 4, 1);
  // With w = 2 and W = 4 the source positions are 0, 0.25, 0.5 and 0.75. Times 255 that is 0,
  // 63.75, 127.5 and 191.25, rounded. Dividing by W and not by W - 1 means that the last column
  // stops short of white.
  const int expected[] = {0, 64, 128, 191};  // fx = x * (w - 1) / W
  for (int x = 0; x < 4; ++x) EXPECT_EQ(qRed(wide.pixel(x, 0)), expected[x]) << x;

  QImage grey(4, 4, QImage::Format_Grayscale8);
  grey.fill(0);
  // Written out instead of EXPECT_THROW because the message text is compared too. The failure
  // after the call catches the case that nothing is thrown.
  try {
    TransformPNG(grey, 2, 2);
    ADD_FAILURE() << "no error";
  } catch (const EPNGError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Only COLOR_RGBALPHA and COLOR_RGB formats are supported"));
  }
}

TEST(PNGStore, ButtonsShowTheImageAtItsOwnSize) {
  StoreFolders f;
  f.Override(QStringLiteral("button_start"), {24, 12}, Qt::red);
  const TPNGStore store(f.Images(), f.Resources());
  QPushButton button;
  LoadButtonPNG(&button, QStringLiteral("button_start"), store);
  EXPECT_EQ(button.iconSize(), QSize(24, 12));
  // The pixmap is requested at exactly the icon size, so the sampled pixel comes from the unscaled
  // picture.
  EXPECT_EQ(button.icon().pixmap(24, 12).toImage().pixelColor(5, 5), QColor(Qt::red));
  EXPECT_THROW(LoadButtonPNG(&button, QStringLiteral("nothing"), store), EPNGError);
}

// The images the program ships: every logical name of the alias table, every name the icon lists
// build from the member keys, and the program's own pictures load from the compiled images, and
// none of them is blank.
TEST(PNGStore, TheShippedStoreHasAVisibleImageForEveryNameTheProgramAsksFor) {
  // The override folder is one this test does not create, so the images should come from the
  // compiled resources, which are the default when no second path is given.
  const TPNGStore store(QDir::temp().filePath(QStringLiteral("velora-no-overrides")));
  QFile table(QStringLiteral(":/PNGALIASES"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  QStringList names;
  // Takes the part before the first "=". A CR at the end of a line would sit in the dropped part,
  // so it cannot spoil the names.
  for (const QString& line : QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    names << line.section(QLatin1Char('='), 0, 0);
  // Pins the size of the table, so whoever adds or removes an alias has to adjust this number.
  EXPECT_EQ(names.size(), 140);
  auto keys = [&](const QString& prefix, const QStringList& members) {
    for (const QString& key : members) {
      // The comparison is case-sensitive, so the table has to hold these names in lower case. An
      // enum member added without an alias fails here by name.
      const QString name = prefix + key.toLower();
      EXPECT_TRUE(names.contains(name)) << name.toStdString();
    }
  };
  keys(QStringLiteral("timing_"), TEnum<TTiming>::Keys());
  keys(QStringLiteral("itemtype_"), TEnum<TPlaylistItemType>::Keys());
  keys(QStringLiteral("logicon_"), TEnum<TLogCategory>::Keys());
  // Appended after the count, so the 140 covers the table alone.
  names << QStringLiteral("oem__config") << QStringLiteral("oem__splash") << QStringLiteral("oem__about")
        << QStringLiteral("mainicon_01") << QStringLiteral("mainicon_02") << QStringLiteral("mainicon_05");
  for (const QString& name : names) {
    // "dbicon_empty" stands for an empty database node: blank on purpose.
    const bool blankWanted = name == QStringLiteral("dbicon_empty");
    QImage image;
    // The image is declared outside because the macro runs the assignment in a block of its own.
    // Being fatal, the first name that fails to load ends the whole test.
    ASSERT_NO_THROW(image = store.GetPNG(name, 16, false, false)) << name.toStdString();
    EXPECT_EQ(image.height(), 16) << name.toStdString();
    bool visible = false;
    for (int y = 0; y < image.height() && !visible; ++y)
      for (int x = 0; x < image.width() && !visible; ++x) visible = qAlpha(image.pixel(x, y)) > 0;
    // Checked in both directions: the empty node's icon must not have a visible pixel either.
    EXPECT_EQ(visible, !blankWanted) << name.toStdString();
  }
}
