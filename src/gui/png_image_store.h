// The PNG image store: every icon of the user interface is asked for by name and pixel height.
// A PNG file of that name in the program's "images" folder (levels of the name joined by "__"
// become sub-folders) overrides the image compiled into the program (the resource ":/png_" +
// name). Image lists built from the store hold exactly one image per requested name, so that
// image i always stands for name i: a name the store cannot supply takes its place as a blank,
// fully transparent image.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <vector>

#include "framework/interface.h"

namespace velora {

class IStrings;

class TPNGStore {
 public:
  // `imagesFolder`: the override folder; empty: the program folder's "images".
  explicit TPNGStore(QString imagesFolder = {});

  // The image `name` at `height` pixels (-1: its own size; the width keeps the aspect ratio),
  // greyed and/or blended to half transparency when asked. A null image when neither an override
  // file nor a compiled image of that name exists or can be read.
  QImage GetPNG(const QString& name, int height, bool grayed, bool blended) const;

  const QString& ImagesFolder() const { return imagesFolder_; }

 private:
  QString imagesFolder_;
};

// The process's image store (the program folder's "images" overrides).
TPNGStore& PNGStore();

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

// A new image list of `size` x `size` images named `prefix` + the lower-cased entries of `names`,
// in their order; `blended` fades them to half transparency, `grayed` greys them. An image the
// store cannot supply is added as a blank, fully transparent image. With a null owner the caller
// owns (and frees) the list.
TPNGImageList* CreatePNGImageListFromStrings(QObject* owner, int size, const QString& prefix,
                                             bool blended, bool grayed, const Ref<IStrings>& names,
                                             const TPNGStore& store = PNGStore());

}  // namespace velora
