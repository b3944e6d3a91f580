#include "gui/png_image_store.h"

#include <QFileInfo>
#include <QImageReader>
#include <cmath>

#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"

namespace velora {

namespace {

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

QImage Read(const QString& path) {
  QImageReader reader(path, "png");
  return reader.read();  // a null image when the file is missing or unreadable
}

}  // namespace

TPNGStore::TPNGStore(QString imagesFolder) : imagesFolder_(std::move(imagesFolder)) {
  if (imagesFolder_.isEmpty()) imagesFolder_ = GetProgramFolder() + QStringLiteral("images");
  if (!imagesFolder_.endsWith(QLatin1Char('/'))) imagesFolder_ += QLatin1Char('/');
}

QImage TPNGStore::GetPNG(const QString& name, int height, bool grayed, bool blended) const {
  if (name.isEmpty()) return QImage();
  QString relative = name;
  relative.replace(QStringLiteral("__"), QStringLiteral("/"));
  const QString file = imagesFolder_ + relative + QStringLiteral(".png");
  QImage image = QFileInfo(file).isFile() ? Read(file) : Read(QStringLiteral(":/png_") + name);
  if (image.isNull()) return image;
  if (height >= 0 && image.height() != height && image.height() > 0) {
    const int width =
        static_cast<int>(std::lround(double(image.width()) * height / image.height()));
    image =
        image.scaled(std::max(width, 1), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (grayed) image = Greyed(image);
  if (blended) image = Blended(image);
  return image;
}

TPNGStore& PNGStore() {
  static TPNGStore store;
  return store;
}

TPNGImageList::TPNGImageList(int size, QObject* owner) : QObject(owner), size_(size) {}

const QImage& TPNGImageList::Image(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  }
  return images_[static_cast<size_t>(index)];
}

void TPNGImageList::Add(QImage image) { images_.push_back(std::move(image)); }

TPNGImageList* CreatePNGImageListFromStrings(QObject* owner, int size, const QString& prefix,
                                             bool blended, bool grayed, const Ref<IStrings>& names,
                                             const TPNGStore& store) {
  auto* list = new TPNGImageList(size, owner);
  const int count = names ? names->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    QImage image = store.GetPNG(prefix + names->GetItem(i).toLower(), size, grayed, blended);
    QImage square(size, size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    if (!image.isNull()) {
      // The list's images are square: a narrower or wider icon is centred on a clear square.
      const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
      const int offsetX = (size - converted.width()) / 2;
      for (int y = 0; y < std::min(size, converted.height()); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(square.scanLine(y));
        for (int x = 0; x < converted.width(); ++x) {
          if (x + offsetX >= 0 && x + offsetX < size) to[x + offsetX] = from[x];
        }
      }
    }
    list->Add(std::move(square));
  }
  return list;
}

}  // namespace velora
