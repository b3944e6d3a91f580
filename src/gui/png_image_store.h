// The PNG image store: every icon of the user interface is asked for by name and pixel height.
// A PNG file of that name in the program's "images" folder (levels of the name joined by "__"
// become sub-folders) overrides the image compiled into the program. A text table ("PNGALIASES",
// lines logical=physical) maps the logical names the code uses to physical image names, so icons
// can be exchanged without touching code; the compiled image of a physical name is the resource
// "png_" + that name. Image lists built from the store hold exactly one image per requested name,
// so that image i always stands for name i: a name the store cannot supply takes its place as a
// blank, fully transparent image.
#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <tuple>
#include <vector>

#include "framework/exception.h"
#include "framework/interface.h"

class QAbstractButton;

namespace velora {

class IStrings;

// An image that cannot be loaded: no override file and no compiled image of its name, an
// unreadable file, or a format the resampler does not handle.
class EPNGError : public Exception {
 public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EPNGError"); }
};

// The cache key of one image name.
struct TPNGParameters {
  int Height = -1;  // -1: the image's own size
  bool Grayed = false;
  bool Blended = false;
  bool operator<(const TPNGParameters& other) const {
    return std::tie(Height, Grayed, Blended) < std::tie(other.Height, other.Grayed, other.Blended);
  }
};

class TPNGStore {
 public:
  // `imagesFolder`: the override folder; empty: the program folder's "images". `resourceFolder`:
  // where the compiled images ("png_" + physical name) and the alias table ("PNGALIASES") are
  // read; by default the program's Qt resources.
  explicit TPNGStore(QString imagesFolder = {}, QString resourceFolder = QStringLiteral(":/"));

  // The image `name` at `height` pixels (-1: its own size; the width keeps the aspect ratio),
  // greyed and/or blended to half transparency when asked; with `cache` the result is kept for
  // the next request of the same name and parameters (which is served from the cache either way).
  // Raises EPNGError when the image cannot be loaded.
  QImage GetPNG(const QString& name, int height, bool grayed, bool blended, bool cache = false) const;

  const QString& ImagesFolder() const { return imagesFolder_; }
  // The physical name of a logical one (letter case ignored); empty when the table has none.
  QString PhysicalName(const QString& logicalName) const;
  // Replaces the alias table (lines "logical=physical").
  void SetAliases(const QStringList& lines);

 private:
  QString FileOf(const QString& name) const;
  QImage Load(const QString& name) const;

  QString imagesFolder_;
  QString resourceFolder_;
  QMap<QString, QString> aliases_;  // lower-case logical name -> physical name
  // Icons are asked for from the GUI thread only; the caches are therefore plain members.
  mutable std::map<QString, std::map<TPNGParameters, QImage>> cache_;
  mutable QSet<QString> noExternalFile_;  // override paths found absent once
};

// Scales an 8-bit RGB or RGBA image to `width` x `height` with bilinear weights (the one
// resampler of the store, so that icons look the same on every platform); other formats raise
// "Only COLOR_RGBALPHA and COLOR_RGB formats are supported".
QImage TransformPNG(const QImage& image, int width, int height);

// The process's image store (the program folder's "images" overrides).
TPNGStore& PNGStore();

// The named image at its own size (not greyed, blended or cached) as the button's icon.
void LoadButtonPNG(QAbstractButton* button, const QString& name, const TPNGStore& store = PNGStore());

// The named image of the process's store as the icon of every window of the application; nothing
// when the store has no such image.
void SetApplicationIcon(const QString& name);

// A list of square images of one size, indexed like the names it was built from.
class TPNGImageList : public QObject {
 public:
  TPNGImageList(int size, QObject* owner);

  int Size() const { return size_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // The image at `index`; EListError outside the list.
  const QImage& Image(int index) const;
  void Add(QImage image);

 private:
  int size_;
  std::vector<QImage> images_;
};

// A new image list of `size` x `size` images of `names` in their order; `blended` fades them to
// half transparency, `grayed` greys them. An image the store cannot supply is added as a blank,
// fully transparent image. With a null owner the caller owns (and frees) the list.
TPNGImageList* CreatePNGImageList(QObject* owner, int size, const QStringList& names, bool blended,
                                  bool grayed, const TPNGStore& store = PNGStore());
// The same with the names `prefix` + the lower-cased entries of `names`.
TPNGImageList* CreatePNGImageListFromStrings(QObject* owner, int size, const QString& prefix,
                                             bool blended, bool grayed, const Ref<IStrings>& names,
                                             const TPNGStore& store = PNGStore());

}  // namespace velora
