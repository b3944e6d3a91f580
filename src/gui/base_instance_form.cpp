#include "gui/base_instance_form.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <QShowEvent>
#include <algorithm>
#include <map>
#include <vector>

#include "framework/exception.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"

namespace velora {

struct TImageListPair {
  std::unique_ptr<TPNGImageList> EnabledImages;
  std::unique_ptr<TPNGImageList> DisabledImages;
};

struct TPNGCacheData {
  int UseCount = 0;
  std::map<int, TImageListPair> Images;
  int DefaultSize = -1;
};

namespace {

void CentreForModalShow(QWidget& form) {
  QWidget* owner = form.parentWidget() ? form.parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QRect around = owner && owner->isVisible() ? owner->frameGeometry() : free;
  // The size it will show with: its layout measured as it will be.
  form.ensurePolished();
  if (QLayout* layout = form.layout()) layout->activate();
  const QSize size = form.testAttribute(Qt::WA_Resized) ? form.size() : form.sizeHint();
  if (size.width() > free.width() || size.height() > free.height()) {
    // Larger than the screen (a large scale factor): as large as the screen allows, so that the
    // form's own buttons stay in reach.
    FitToScreen(&form, size);
    // A form whose minimum is still larger keeps its top on the screen: its title and first
    // fields in view, its buttons reached by Return and Escape.
    form.move(std::max(form.x(), free.left()), std::max(form.y(), free.top()));
    return;
  }
  QRect rect(QPoint(), size);
  rect.moveCenter(around.center());
  // Whole on the screen.
  rect.moveLeft(std::clamp(rect.left(), free.left(), free.right() + 1 - rect.width()));
  rect.moveTop(std::clamp(rect.top(), free.top(), free.bottom() + 1 - rect.height()));
  form.move(rect.topLeft());
}

// Per form class, while it has live windows; GUI thread only.
std::map<const TClassInfo*, std::unique_ptr<TPNGCacheData>>& CacheByClass() {
  static std::map<const TClassInfo*, std::unique_ptr<TPNGCacheData>> cache;
  return cache;
}

const TPNGStore* gImageStore = nullptr;

}  // namespace

const TClassInfo& TBaseInstanceForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseInstanceForm>();
  return info;
}

void TBaseInstanceForm::SetImageStore(const TPNGStore* store) { gImageStore = store; }

TBaseInstanceForm::TBaseInstanceForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info)
    : QWidget(owner), instance_(std::move(instance)), info_(info) {
  resize(554, 290);
  InitializePNGCache();
  if (IMessageDispatcher* dispatcher = instance_ ? instance_->GetMessageDispatcher() : nullptr) {
    messageQueue_ = std::make_unique<TVCLMessageQueue>(*dispatcher, info_.ClassName());
    messageQueue_->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, nullptr);
  }
}

TBaseInstanceForm::~TBaseInstanceForm() {
  messageQueue_.reset();
  auto& cache = CacheByClass();
  auto found = cache.find(&info_);
  if (found != cache.end() && --found->second->UseCount == 0) cache.erase(found);
}

void TBaseInstanceForm::HandleMessage(const Ref<IBaseMessage>&) {}

void TBaseInstanceForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstFormShow_) {
    firstFormShow_ = false;
    FirstShow();
  }
}

int TBaseInstanceForm::ShowModal() {
  modal_ = true;
  modalResult_ = mrNone;
  const Qt::WindowModality before = windowModality();
  if (!isWindow()) setWindowFlags(windowFlags() | Qt::Window);
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  // Runs until the window is hidden, by CloseModal or by the window manager.
  struct THideWatch : QObject {
    QEventLoop* loop = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Hide) loop->quit();
      return false;
    }
  } watch;
  watch.loop = &loop;
  installEventFilter(&watch);
  // A window that nobody placed opens over its owner's window (the screen without one); with no
  // window manager to place it, it would open in the screen's corner. A stored placement, restored
  // once it shows, still wins.
  if (!testAttribute(Qt::WA_Moved)) CentreForModalShow(*this);
  show();
  // Keyboard input goes to the modal window, also where no window manager hands it over.
  raise();
  activateWindow();
  if (isVisible()) loop.exec();
  removeEventFilter(&watch);
  setWindowModality(before);
  modal_ = false;
  // And back to the window that opened it.
  if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
      owner && owner->isVisible())
    owner->activateWindow();
  return modalResult_;
}

void TBaseInstanceForm::CloseModal(int result) {
  modalResult_ = result;
  close();
}

void TBaseInstanceForm::InitializePNGCache() {
  auto& cache = CacheByClass();
  if (auto found = cache.find(&info_); found != cache.end()) {
    pngCacheData_ = found->second.get();
    ++pngCacheData_->UseCount;
    return;
  }
  auto data = std::make_unique<TPNGCacheData>();
  data->UseCount = 1;
  std::map<int, QStringList> collected;
  std::vector<int> sizeOrder;  // root-most class's sizes first
  bool disabledImages = false;
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = &info_; c; c = c->Parent()) chain.push_back(c);
  for (const TClassInfo* c : chain) {
    std::map<int, QStringList> own;
    std::vector<int> ownOrder;
    int size = 16;
    for (const TClassAttribute& a : c->OwnAttributes()) {
      if (a.Kind == TClassAttributeKind::PNGImageSize) {
        size = int(a.Number);
      } else if (a.Kind == TClassAttributeKind::PNGImage) {
        if (!own.count(size)) ownOrder.push_back(size);
        own[size] << a.Text;
      } else if (a.Kind == TClassAttributeKind::PNGUseDisabledImages) {
        disabledImages = true;
      }
    }
    // An ancestor's names come first, so its image indexes hold in every descendant.
    for (auto& [s, names] : own) collected[s] = names + collected[s];
    sizeOrder.insert(sizeOrder.begin(), ownOrder.begin(), ownOrder.end());
  }
  for (int s : sizeOrder) {
    if (data->DefaultSize == -1) data->DefaultSize = s;
  }
  const TPNGStore& store = gImageStore ? *gImageStore : PNGStore();
  for (auto& [s, names] : collected) {
    QStringList lower;
    for (const QString& n : names) lower << n.toLower();
    TImageListPair& pair = data->Images[s];
    pair.EnabledImages.reset(CreatePNGImageList(nullptr, s, lower, false, false, store));
    if (disabledImages) pair.DisabledImages.reset(CreatePNGImageList(nullptr, s, lower, true, true, store));
  }
  pngCacheData_ = data.get();
  cache.emplace(&info_, std::move(data));
}

TPNGImageList* TBaseInstanceForm::GetImages(int size) const {
  const int key = size == -1 ? pngCacheData_->DefaultSize : size;
  auto found = pngCacheData_->Images.find(key);
  if (found == pngCacheData_->Images.end()) throw EListError(QStringLiteral("Item not found"));
  return found->second.EnabledImages.get();
}

TPNGImageList* TBaseInstanceForm::GetDisabledImages(int size) const {
  const int key = size == -1 ? pngCacheData_->DefaultSize : size;
  auto found = pngCacheData_->Images.find(key);
  if (found == pngCacheData_->Images.end()) throw EListError(QStringLiteral("Item not found"));
  return found->second.DisabledImages.get();
}

TBaseInstanceFormAdapter::TBaseInstanceFormAdapter(const TClassInfo& info, TCreateForm create)
    : TClassInfoFactoryClass(info,
                             [](const Ref<IInstanceData>&, const QVariantList*) -> Ref<IInterface> {
                               throw Exception(QStringLiteral("Use CreateForm."));
                             }),
      create_(std::move(create)) {}

}  // namespace velora
