/*
 * Implements the base of dialogs that edit one object's settings, and the adapter and lookup that
 * find the right dialog for an object. A lookup scores the registered adapters against the object,
 * and the chosen one creates a form that runs modally or sits embedded in a host window. The form
 * loads its linked controls from the object once, before it is first shown, and writes them back
 * on OK, Apply or a host's Save. Edits are tracked by a watcher on the content panel, which
 * decides whether closing has to ask first.
 */
#include "gui/config_form.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHash>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/serializable_object.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/edit_watch.h"

namespace velora {

namespace config_form_detail {

const QString kSupportsObject = QStringLiteral("SupportsObject");

namespace {
QMutex gChecksLock;
// Built on first use, so a registration that runs during static initialisation still finds a
// constructed map. Callers must hold gChecksLock while they use the returned reference.
QHash<QString, TSupportsCheck>& Checks() {
  static QHash<QString, TSupportsCheck> checks;
  return checks;
}
}  // namespace

// The first check registered for an id stays; later ones for the same id are dropped.
void RegisterSupportsCheck(const QString& iid, TSupportsCheck check) {
  QMutexLocker lock(&gChecksLock);
  if (!Checks().contains(iid)) Checks().insert(iid, std::move(check));
}

// An id without a registered check, or a null object, counts as not supported.
bool ObjectSupports(const QString& iid, const Ref<IInterface>& object) {
  TSupportsCheck check;
  {
    QMutexLocker lock(&gChecksLock);
    // The check is copied out and called after the lock is released, so a slow check blocks nobody
    // and one that comes back into this registry cannot deadlock on the non-recursive mutex.
    check = Checks().value(iid);
  }
  return object && check && check(object);
}

}  // namespace config_form_detail

namespace {

// The dialog's page content: it asks for the whole content's size, so that a form that fits the
// screen opens without scrolling, and scrolls only where the screen is too small for it (a large
// scale factor), keeping the buttons below it in reach.
class TConfigFormScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

  // Replaces the default hint, which Qt caps at a fixed multiple of the font height and which
  // would open larger forms with scroll bars.
  QSize sizeHint() const override {
    const QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    QSize size = content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(frame, frame);
    // Taller than the screen: room for the vertical scroll bar, so that no horizontal one is
    // needed.
    if (const QScreen* s = screen(); s && size.height() > s->availableGeometry().height())
      size.rwidth() += verticalScrollBar()->sizeHint().width();
    return size;
  }
};

}  // namespace

const TClassInfo& TBaseConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseConfigForm, TBaseInstanceForm>({ClassDescriptionAttribute("Configuration dialog")});
  return info;
}

// Walks from the form's class up through its parents and counts the SupportsObject attributes. All
// of them must match: one failure gives 0. A form with one attribute of its own and one inherited
// scores 2 and so beats its parent's 1; a form without any scores 0.
int TBaseConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  int count = 0;
  for (const TClassInfo* c = &info; c; c = c->Parent()) {
    for (const TClassAttribute& attribute : c->OwnAttributes()) {
      if (attribute.Kind != TClassAttributeKind::Custom || attribute.Name != config_form_detail::kSupportsObject)
        continue;
      if (!config_form_detail::ObjectSupports(attribute.Text, object)) return 0;
      ++count;
    }
  }
  return count;
}

TBaseConfigForm::TBaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                                 const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info), fObject(std::move(object)), fData(data) {
  setWindowFlags(Qt::Dialog);
  auto* layout = new QVBoxLayout(this);
  pnlMain_ = new QWidget(this);
  pnlMain_->setObjectName(QStringLiteral("pnlMain"));
  mainLayout_ = new QVBoxLayout(pnlMain_);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  sbMain_ = new TConfigFormScrollArea(this);
  sbMain_->setObjectName(QStringLiteral("sbMain"));
  sbMain_->setWidgetResizable(true);
  sbMain_->setFrameShape(QFrame::NoFrame);
  sbMain_->setWidget(pnlMain_);
  layout->addWidget(sbMain_, 1);
  editWatch_ = new TEditWatch(this);
  // Only the page content is watched, so the buttons never count as edits.
  editWatch_->Watch(pnlMain_);
  // The buttons in the platform's order.
  auto* buttons = new QDialogButtonBox(this);
  pnlButtons_ = buttons;
  pnlButtons_->setObjectName(QStringLiteral("pnlButtons"));
  auto button = [&](const QString& caption, const char* name, QDialogButtonBox::ButtonRole role) {
    QPushButton* b = buttons->addButton(caption, role);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  btnOK_ = button(Tr("OK"), "btnOK", QDialogButtonBox::AcceptRole);
  btnApply_ = button(Tr("Apply"), "btnApply", QDialogButtonBox::ApplyRole);
  btnCancel_ = button(Tr("Cancel"), "btnCancel", QDialogButtonBox::RejectRole);
  btnOK_->setDefault(true);
  layout->addWidget(pnlButtons_);
  connect(btnOK_, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btnApply_, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(escape);
  connect(escape, &QAction::triggered, this, [this] {
    // Embedded, the shortcut is still active in the host's window, and Escape there must not
    // cancel this page.
    if (!fEmbedded) CancelClick();
  });
}

// Moves pnlMain_ between the scroll area and the form's own layout. The checks on the scroll
// area's current widget make a repeated call with the same value leave the panel where it is.
void TBaseConfigForm::SetEmbedded(bool value) {
  fEmbedded = value;
  // Embedded, the host window decides about scrolling: the page content sits in the form itself.
  auto* formLayout = static_cast<QVBoxLayout*>(layout());
  if (value && sbMain_->widget() == pnlMain_) {
    // takeWidget gives up ownership without deleting the panel; the layout then makes it a child
    // of the form.
    sbMain_->takeWidget();
    sbMain_->hide();
    formLayout->insertWidget(0, pnlMain_, 1);
    // QScrollArea::setWidget switched the background fill on; it is undone here so the host's
    // background shows through.
    pnlMain_->setAutoFillBackground(false);
    pnlMain_->show();
  } else if (!value && sbMain_->widget() != pnlMain_) {
    formLayout->removeWidget(pnlMain_);
    sbMain_->setWidget(pnlMain_);
    sbMain_->show();
  }
  pnlButtons_->setVisible(!value);
  setWindowFlags(value ? Qt::Widget : Qt::Dialog);
  setAutoFillBackground(!value);
  layout()->setContentsMargins(value ? QMargins() : QMargins(9, 9, 9, 9));
}

void TBaseConfigForm::EnsureLoaded() {
  if (loaded_) return;
  // Set before DoLoad, so a nested call during loading does not load a second time.
  loaded_ = true;
  DoLoad();
  // A dialog opens large enough for its whole content where the screen allows; the scrolling page
  // content would otherwise keep the form's first small size.
  if (!fEmbedded && isWindow()) {
    QSize wanted = size().expandedTo(sizeHint());
    // Limits the size to the screen less a margin, but never below the current size. With
    // 1920x1080 available the limit is 1904x1032, so a wanted 800x1400 becomes 800x1032.
    if (const QScreen* s = screen())
      wanted = wanted.boundedTo(s->availableGeometry().size() - QSize(16, 48)).expandedTo(size());
    resize(wanted);
  }
}

void TBaseConfigForm::showEvent(QShowEvent* event) {
  EnsureLoaded();
  TBaseInstanceForm::showEvent(event);
}

// An object that is null or not serializable leaves the controls as they are. A title that is
// already set is kept.
void TBaseConfigForm::DoLoad() {
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(fObject))
    LoadLinkedControls(fLinkedControls, *serializable);
  if (windowTitle().isEmpty()) {
    if (auto object = std::dynamic_pointer_cast<IUpdateObject>(fObject))
      setWindowTitle(FillS(Tr("Configure %s"), {object->GetObjectClassDescription()}));
  }
}

void TBaseConfigForm::DoSave() {
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(fObject))
    SaveLinkedControls(fLinkedControls, *serializable);
}

void TBaseConfigForm::Save() {
  // A page that was never shown must load first, or its untouched controls would overwrite the
  // object's values.
  EnsureLoaded();
  auto object = std::dynamic_pointer_cast<IUpdateObject>(fObject);
  if (object) object->BeginUpdate();
  try {
    DoSave();
  } catch (...) {
    // BeginUpdate and EndUpdate must stay paired, so the update is ended before the exception is
    // passed on.
    if (object) object->EndUpdate();
    throw;
  }
  if (object) object->EndUpdate();
}

void TBaseConfigForm::OkClick() {
  try {
    bool allow = true;
    CanSave(allow);
    if (!allow) return;
    DoSave();
  } catch (const EAbort&) {
    // A silent cancel: the dialog stays open.
    return;
  }
  // Keeps closeEvent from asking about edits that were just saved; reset afterwards so that a
  // later showing asks again.
  closeDecided_ = true;
  CloseModal(mrOk);
  closeDecided_ = false;
}

void TBaseConfigForm::ApplyClick() {
  try {
    bool allow = true;
    CanSave(allow);
    if (!allow) return;
    Save();
    // Reached only after a successful save; when CanSave refuses or saving throws, the edits still
    // count as unsaved.
    editWatch_->Accept();
  } catch (const EAbort&) {
  }
}

bool TBaseConfigForm::HasChanges() const { return editWatch_->Changed(); }

void TBaseConfigForm::CancelClick() {
  if (!fEmbedded && !MayDiscardChanges(HasChanges())) return;
  // Closing happens in the destructor, so the form closes even when DoCancel throws.
  struct TClose {
    TBaseConfigForm* form;
    ~TClose() {
      form->closeDecided_ = true;
      form->CloseModal(mrCancel);
      form->closeDecided_ = false;
    }
  } close{this};
  DoCancel();
}

void TBaseConfigForm::closeEvent(QCloseEvent* event) {
  // Handles a close that did not come through OK or Cancel, such as the title bar's button. With
  // closeDecided_ set, the question and DoCancel are skipped, so neither runs twice.
  if (!closeDecided_ && !fEmbedded && isVisible()) {
    if (!MayDiscardChanges(HasChanges())) {
      event->ignore();
      return;
    }
    // What Cancel puts back (a live plug-in's settings) goes back here too.
    DoCancel();
  }
  TBaseInstanceForm::closeEvent(event);
}

// The base class is initialised first, so its lambda copies create before the member takes it by
// move. Forms made through that lambda get neither object nor data.
TConfigFormAdapter::TConfigFormAdapter(const TClassInfo& info, TCreateConfigForm create, TPreConfigure preConfigure,
                                       TSupportsObject supports)
    : TBaseInstanceFormAdapter(info,
                               [create](QWidget* owner, const Ref<IInstanceData>& instance) {
                                 return static_cast<TBaseInstanceForm*>(create(owner, instance, nullptr, nullptr));
                               }),
      formInfo_(info),
      createConfigForm_(std::move(create)),
      preConfigure_(std::move(preConfigure)),
      supports_(std::move(supports)) {}

// A supplied function replaces the attribute count entirely; its result is compared with other
// adapters' scores, so it should use the same scale.
int TConfigFormAdapter::SupportsObject(const Ref<IInterface>& iObject) {
  return supports_ ? supports_(formInfo_, iObject) : TBaseConfigForm::SupportsObject(formInfo_, iObject);
}

bool TConfigFormAdapter::PreConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject,
                                            void* iData) {
  return preConfigure_ ? preConfigure_(iInstance, iObject, iData) : true;
}

// Loads before showing, so a load that throws does so before a window appears. Returns true only
// when the form ended with OK.
bool TConfigFormAdapter::ConfigureObject(const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iObject,
                                         void* iData) {
  std::unique_ptr<TBaseConfigForm> form(createConfigForm_(nullptr, iInstance, iObject, iData));
  form->EnsureLoaded();
  return form->ShowModal() == TBaseInstanceForm::mrOk;
}

TBaseConfigForm* TConfigFormAdapter::CreateEmbeddedConfigForm(QWidget* owner, const Ref<IInstanceData>& iInstance,
                                                              const Ref<IInterface>& iObject, void* iData) {
  TBaseConfigForm* form = createConfigForm_(owner, iInstance, iObject, iData);
  // Must come before EnsureLoaded, which would otherwise size the form as a dialog if it is a
  // window.
  form->SetEmbedded(true);
  form->EnsureLoaded();
  return form;
}

// Returns the adapter with the highest score, or null when none scores above 0. On a tie the one
// listed first by the factory wins.
Ref<IConfigFormAdapter> FindConfigFormAdapter(const Ref<IInstanceData>& instance, const Ref<IInterface>& object) {
  Ref<IConfigFormAdapter> best;
  int bestScore = 0;
  for (const Ref<IFactoryClass>& entry : FactoryOf(instance).GetClasses(IID_IConfigFormAdapter)) {
    auto adapter = std::dynamic_pointer_cast<IConfigFormAdapter>(entry);
    if (!adapter) continue;
    const int score = adapter->SupportsObject(object);
    if (score > bestScore) {
      best = adapter;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace velora
