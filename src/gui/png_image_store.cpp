/*
 * Finds icons by name, brings them to the wanted height and look, and hands them out as images,
 * button icons or image lists. A request enters through GetPNG, which answers from the cache or
 * lets Load search the override files and then the resources; scaling, greying and blending follow
 * in that order. The alias table, read when the store is constructed, steers that search. Failures
 * travel as EPNGError, which the image list and the application icon absorb and the other callers
 * pass on.
 */
#include "gui/png_image_store.h"

#include <QAbstractButton>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>
#include <cmath>

#include "framework/strings.h"
#include "framework/system_helpers.h"

namespace velora {

namespace {

// ARGB32 keeps colour and alpha apart, so the colour can be replaced while the alpha stays. qGray
// weighs the channels instead of averaging them: pure red 255 becomes 255 * 11 / 32 = 87. scanLine
// detaches the pixels, so the caller's image is unchanged.
QImage Greyed(const QImage& image) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      const int grey = qGray(line[x]);
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
    }
  }
  return result;
}

// Only the alpha is scaled, in whole numbers: 255 becomes 127, 128 becomes 63 and 0 stays 0. The
// colours need no change because ARGB32 is not premultiplied.
QImage Blended(const QImage& image) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * 127 / 255);
    }
  }
  return result;
}

// Turns the null image of a failed read into an exception, so the callers never have to test for
// null.
QImage Read(const QString& path) {
  QImageReader reader(path, "png");
  QImage image = reader.read();
  if (image.isNull()) {
    throw EPNGError(QStringLiteral("Cannot read PNG image %1: %2").arg(path, reader.errorString()));
  }
  return image;
}

// Decides between resampling and a mere change of canvas in GetPNG, and guards TransformPNG.
// Palette, greyscale and 16-bit-per-channel images give false.
bool IsEightBitColour(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Target pixel x samples the source at x * (w - 1) / width. From 3 to 6 pixels, x = 5 falls on
// 1.67 and mixes source pixels 1 and 2 with weights 0.33 and 0.67. Each target pixel mixes at most
// four source pixels, also when shrinking.
QImage TransformPNG(const QImage& image, int width, int height) {
  if (!IsEightBitColour(image)) {
    throw EPNGError(QStringLiteral("Only COLOR_RGBALPHA and COLOR_RGB formats are supported"));
  }
  const QImage source = image.convertToFormat(QImage::Format_ARGB32);
  QImage target(width, height, QImage::Format_ARGB32);
  const int w = source.width();
  const int h = source.height();
  for (int y = 0; y < height; ++y) {
    const double fy = double(y) * (h - 1) / height;
    const int y0 = int(fy);
    // The limit matters for a source one row high, where row 0 has to serve as both neighbours.
    const int y1 = std::min(y0 + 1, h - 1);
    const double wy1 = fy - y0;
    const double wy0 = 1 - wy1;
    auto* to = reinterpret_cast<QRgb*>(target.scanLine(y));
    const auto* row0 = reinterpret_cast<const QRgb*>(source.constScanLine(y0));
    const auto* row1 = reinterpret_cast<const QRgb*>(source.constScanLine(y1));
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) * (w - 1) / width;
      const int x0 = int(fx);
      const int x1 = std::min(x0 + 1, w - 1);
      const double wx1 = fx - x0;
      const double wx0 = 1 - wx1;
      const QRgb p[4] = {row0[x0], row0[x1], row1[x0], row1[x1]};
      // The order must match that of p. The weights sum to 1: with wx1 = 0.25 and wy1 = 0.5 they
      // are 0.375, 0.125, 0.375 and 0.125.
      const double weight[4] = {wx0 * wy0, wx1 * wy0, wx0 * wy1, wx1 * wy1};
      auto channel = [&](int (*part)(QRgb)) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += weight[i] * part(p[i]);
        return std::clamp(int(std::lround(sum)), 0, 255);
      };
      to[x] = qRgba(channel(qRed), channel(qGreen), channel(qBlue), channel(qAlpha));
    }
  }
  return target;
}

TPNGStore::TPNGStore(QString imagesFolder, QString resourceFolder)
    : imagesFolder_(std::move(imagesFolder)), resourceFolder_(std::move(resourceFolder)) {
  // This has to come before the slash is added, or an empty folder would turn into "/" and no
  // longer be seen as empty.
  if (imagesFolder_.isEmpty()) imagesFolder_ = GetProgramFolder() + QStringLiteral("images");
  if (!imagesFolder_.endsWith(QLatin1Char('/'))) imagesFolder_ += QLatin1Char('/');
  if (!resourceFolder_.endsWith(QLatin1Char('/'))) resourceFolder_ += QLatin1Char('/');
  QFile table(resourceFolder_ + QStringLiteral("PNGALIASES"));
  // Without a table the alias map stays empty and names are used as they are. Splitting at runs of
  // CR and LF accepts both kinds of line ends and drops blank lines.
  if (table.open(QIODevice::ReadOnly)) {
    SetAliases(QString::fromUtf8(table.readAll()).split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                        Qt::SkipEmptyParts));
  }
}

// Images already in the cache are kept, so a new table takes effect for requests that still have
// to be loaded.
void TPNGStore::SetAliases(const QStringList& lines) {
  aliases_.clear();
  for (const QString& line : lines) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Skips lines without "=" and lines that begin with it.
    if (equals <= 0) continue;
    const QString logical = line.left(equals).trimmed().toLower();
    // The first line for a logical name wins. Keys are stored in lower case because PhysicalName
    // looks them up that way.
    if (!aliases_.contains(logical)) aliases_.insert(logical, line.mid(equals + 1).trimmed());
  }
}

QString TPNGStore::PhysicalName(const QString& logicalName) const {
  return aliases_.value(logicalName.toLower());
}

// "toolbar__play" becomes "toolbar/play.png" below the images folder; the letter case is kept.
QString TPNGStore::FileOf(const QString& name) const {
  QString relative = name;
  relative.replace(QStringLiteral("__"), QStringLiteral("/"));
  return imagesFolder_ + relative + QStringLiteral(".png");
}

// With "play" aliased to "media__start" the search goes through images/play.png,
// images/media/start.png and the resource "png_media__start", whose name keeps its double
// underscore.
QImage TPNGStore::Load(const QString& name) const {
  const QString physical = PhysicalName(name);
  const QString fileA = FileOf(name);
  // An override that exists but cannot be decoded raises an error; the search does not go on to
  // the compiled image.
  if (!noExternalFile_.contains(fileA) && QFileInfo(fileA).isFile()) return Read(fileA);
  if (!physical.isEmpty()) {
    const QString fileB = FileOf(physical);
    if (!noExternalFile_.contains(fileB) && QFileInfo(fileB).isFile()) return Read(fileB);
    // Only the physical name's path is remembered, so the logical override is still looked for.
    noExternalFile_.insert(fileB);
  } else {
    // Without an alias this is the only override path, so once found absent it is not looked for
    // again during the store's life.
    noExternalFile_.insert(fileA);
  }
  const QString resource = resourceFolder_ + QStringLiteral("png_") + (physical.isEmpty() ? name : physical);
  if (!QFileInfo(resource).isFile()) {
    throw EPNGError(QStringLiteral("Cannot load PNG image resource %1").arg(resource));
  }
  return Read(resource);
}

QImage TPNGStore::GetPNG(const QString& name, int height, bool grayed, bool blended, bool cache) const {
  const TPNGParameters key{height, grayed, blended};
  auto& byParameters = cache_[name];
  // The name is part of the key exactly as the caller spelled it, so two spellings of one icon are
  // cached separately.
  if (auto found = byParameters.find(key); found != byParameters.end()) return found->second;

  QImage image = Load(name);
  // A negative height skips the scaling. A 48 x 32 image asked for at height 16 becomes 24 wide; a
  // 2 x 100 one would round to 0 and is held at 1 pixel.
  if (height >= 0 && image.height() != height && image.height() > 0) {
    const int width = static_cast<int>(std::lround(double(image.width()) * height / image.height()));
    if (IsEightBitColour(image)) {
      image = TransformPNG(image, std::max(width, 1), height);
    } else {
      // A palette or grey image keeps its pixels: only its canvas changes.
      image = image.copy(0, 0, std::max(width, 1), height);
    }
  }
  if (grayed) image = Greyed(image);
  if (blended) image = Blended(image);
  if (cache) byParameters[key] = image;
  return image;
}

// Constructed on the first call, which is also when the alias table is read.
TPNGStore& PNGStore() {
  static TPNGStore store;
  return store;
}

// The icon size is set to the image's size so that the button shows it unscaled. A missing image
// raises EPNGError here.
void LoadButtonPNG(QAbstractButton* button, const QString& name, const TPNGStore& store) {
  const QImage image = store.GetPNG(name, -1, false, false);
  button->setIcon(QIcon(QPixmap::fromImage(image)));
  button->setIconSize(image.size());
}

void SetApplicationIcon(const QString& name) {
  try {
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(PNGStore().GetPNG(name, -1, false, false))));
  } catch (const EPNGError&) {
    // A missing icon leaves the platform's default: not worth stopping the program for.
  }
}

TPNGImageList::TPNGImageList(int size, QObject* owner) : QObject(owner), size_(size) {}

// The returned reference is good only until the next Add, which may move the vector's storage.
const QImage& TPNGImageList::Image(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  }
  return images_[static_cast<size_t>(index)];
}

void TPNGImageList::Add(QImage image) { images_.push_back(std::move(image)); }

TPNGImageList* CreatePNGImageList(QObject* owner, int size, const QStringList& names, bool blended,
                                  bool grayed, const TPNGStore& store) {
  auto* list = new TPNGImageList(size, owner);
  for (const QString& name : names) {
    // Made anew and cleared before the try block, so that a failed name still has its blank square
    // to add.
    QImage square(size, size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    try {
      // The list's images are square: a narrower or wider icon is centred on a clear square.
      const QImage image = store.GetPNG(name, size, grayed, blended).convertToFormat(QImage::Format_ARGB32);
      // May be negative: in a 16-pixel square a 24-pixel-wide image gets -4 and shows its columns
      // 4 to 19, while a 10-pixel-wide one starts at column 3. The column test below does the
      // clipping.
      const int offsetX = (size - image.width()) / 2;
      for (int y = 0; y < std::min(size, image.height()); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(square.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          if (x + offsetX >= 0 && x + offsetX < size) to[x + offsetX] = from[x];
        }
      }
    } catch (const EPNGError&) {
      // The blank square keeps the following images at their indexes.
    }
    list->Add(std::move(square));
  }
  return list;
}

// A null `names` gives an empty list. Only the entries are lower-cased; the prefix keeps its case.
TPNGImageList* CreatePNGImageListFromStrings(QObject* owner, int size, const QString& prefix,
                                             bool blended, bool grayed, const Ref<IStrings>& names,
                                             const TPNGStore& store) {
  QStringList full;
  const int count = names ? names->GetCount() : 0;
  for (int i = 0; i < count; ++i) full << prefix + names->GetItem(i).toLower();
  return CreatePNGImageList(owner, size, full, blended, grayed, store);
}

}  // namespace velora
