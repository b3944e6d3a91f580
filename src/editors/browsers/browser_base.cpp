/*
 * Gives the browser panels their shared behaviour: options read once from the configuration at
 * construction, a caption with a fallback, a preset element and the hand-over of the selection
 * through OnInsert. A preset travels in a circle: SaveAsXML writes the element, and
 * ParamsOfElement turns one back into the parameters of a new panel. The list-like panels add the
 * skin and the cursor commands, both of which work on fVirtualTree and do nothing while it is
 * null.
 */
#include "editors/browsers/browser_base.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/exception.h"
#include "framework/xml_document.h"
#include "gui/button_skin.h"
#include "gui/gui_instance.h"
#include "gui/ui_startup_values.h"
#include "model/playlist.h"

namespace velora {

namespace {
const QString kBrowserSection = QStringLiteral("Browser");

// The Add menu's separator: a class whose objects are never made.
class TDummyObject {
 public:
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TDummyObject>({ClassIDAttribute(kDummyObjectClassID)});
    return info;
  }
};
}  // namespace

// Each option is an on/off entry named by its enum key, with the option's own default handed along
// as the fallback. Without a configuration the default set is returned whole.
TBrowserOptions ReadBrowserOptions(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) return kDefaultBrowserOptions;
  TBrowserOptions options;
  for (int i = 0; i < TEnum<TBrowserOption>::Count(); ++i) {
    const auto member = TBrowserOption(i);
    if (config->ReadOnOff(ccGUI, kBrowserSection, TEnum<TBrowserOption>::ToKey(member),
                          kDefaultBrowserOptions.Contains(member)))
      options.Include(member);
  }
  return options;
}

// A null node gives empty parameters. An empty attribute name means the kind has no file or
// folder, so Path stays empty.
TBrowserParams ParamsOfElement(const Ref<ISXMLNode>& node, const QString& pathAttribute) {
  TBrowserParams params;
  if (!node) return params;
  if (!pathAttribute.isEmpty()) params.Path = node->GetAttribute(pathAttribute);
  params.Caption = node->GetAttribute(QStringLiteral("Caption"));
  return params;
}

// The creator returns null, so whoever creates from this entry must expect no object.
Ref<IFactoryClass> CreateDummyObjectAdapter() {
  return std::make_shared<TClassInfoFactoryClass>(
      TDummyObject::ClassInfo(),
      [](const Ref<IInstanceData>&, const QVariantList*) -> Ref<IInterface> { return nullptr; });
}

// --- the panel base

const TClassInfo& TBaseBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseBrowserForm, TBaseInstanceForm>({});
  return info;
}

TBaseBrowserForm::TBaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params,
                                   const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info), fCustomCaption(params.Caption) {
  // Plain widget flags let the panel sit inside a parent instead of being a window of its own.
  setWindowFlags(Qt::Widget);
  // `instance` was moved into the base class above, hence Instance().
  fOptions = ReadBrowserOptions(Instance());
}

QString TBaseBrowserForm::GetCaption() const {
  return fCustomCaption.isEmpty() ? FormClassInfo().GetClassDescription() : fCustomCaption;
}

Ref<IPlaylist> TBaseBrowserForm::GetSelection() { return FactoryOf(Instance()).CreatePlaylist(); }

// The element is returned without being attached to the document. Leaving out an empty caption
// lets a panel made from it fall back to its kind's description.
Ref<ISXMLNode> TBaseBrowserForm::SaveAsXML(const Ref<ISXMLDocument>& document) {
  Ref<ISXMLNode> element = document->CreateElement(FormClassInfo().GetClassID());
  if (!fCustomCaption.isEmpty()) element->SetAttribute(QStringLiteral("Caption"), fCustomCaption);
  return element;
}

void TBaseBrowserForm::InsertSelection(TInsertPosition position) {
  // Tested first, so no playlist is built when nobody listens.
  if (!OnInsert) return;
  Ref<IPlaylist> selection = GetSelection();
  if (selection && selection->GetCount() > 0) OnInsert(this, selection, position);
}

// --- the list-like panels

const TClassInfo& TBaseVTBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseVTBrowserForm, TBaseBrowserForm>({});
  return info;
}

// Applies the skin on top of the control's present look: the present colours and font serve as
// defaults for entries the skin lacks.
void TBaseVTBrowserForm::DoLoadSkin() {
  if (!fVirtualTree) return;
  IInstanceServices* services = GuiServices(Instance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  QFont font = fVirtualTree->font();
  if (config) {
    const QString skin = SkinCategory();
    // TColor holds red in the lowest byte and blue in the third: red 255, green 128, blue 0 is
    // 0x0080FF.
    const QColor base = fVirtualTree->palette().color(QPalette::Base);
    const TColor background =
        config->ReadColor(skin, kBrowserSection, QStringLiteral("BackgroundColor"),
                          TColor(base.red() | (base.green() << 8) | (base.blue() << 16)));
    QPalette palette = fVirtualTree->palette();
    palette.setColor(QPalette::Base, QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
    fVirtualTree->setPalette(palette);
    // pointSize() is -1 for a font sized in pixels, so 9 stands in. The style adds 1 for bold, 2
    // for italic, 4 for underline and 8 for strike-out: bold italic is 3.
    TFontSpec spec{font.family(), font.pointSize() > 0 ? font.pointSize() : 9,
                   (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                       (font.strikeOut() ? 8 : 0),
                   clBlack};
    const TFontSpec before = spec;
    config->ReadFont(skin, kBrowserSection, QString(), spec);
    // Applied only when the skin changed something; otherwise the clBlack default would replace
    // the palette's own text colour.
    if (spec.Name != before.Name || spec.Size != before.Size || spec.Style != before.Style ||
        spec.Color != before.Color) {
      font = FontSpecToQFont(spec);
      fVirtualTree->setFont(font);
      QPalette text = fVirtualTree->palette();
      text.setColor(QPalette::Text, QColor(spec.Color & 0xFF, (spec.Color >> 8) & 0xFF, (spec.Color >> 16) & 0xFF));
      fVirtualTree->setPalette(text);
    }
  }
  // Uses the font chosen above, so the skin's font must be settled first. A font 12 pixels high
  // gives 19.
  const int fallback = QFontInfo(font).pixelSize() + 7;
  int height = config ? config->ReadInteger(SkinCategory(), kBrowserSection, QStringLiteral("NodeHeight"), fallback)
                      : fallback;
  // A height below one row of pixels cannot show a node; such a skin value keeps the default.
  if (height < 1) height = fallback;
  fNodeHeight = height;
  // The selector matches tree views; other kinds of view can take the height from NodeHeight().
  fVirtualTree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(height));
}

// Cursor commands become key presses, so the view's own navigation decides where the cursor goes.
void TBaseVTBrowserForm::ExecuteBrowserCommand(TBrowserCommand command) {
  if (!fVirtualTree) return;
  int key = 0;
  switch (command) {
    case bcFocus:
      fVirtualTree->setFocus();
      return;
    case bcCursorUp: key = Qt::Key_Up; break;
    case bcCursorDown: key = Qt::Key_Down; break;
    case bcCursorLeft: key = Qt::Key_Left; break;
    case bcCursorRight: key = Qt::Key_Right; break;
    // Toggles the whole row of the current item and leaves the other selected rows as they are.
    case bcToggleSelect: {
      const QModelIndex focused = fVirtualTree->currentIndex();
      if (focused.isValid() && fVirtualTree->selectionModel())
        fVirtualTree->selectionModel()->select(
            focused, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
      return;
    }
    default:
      return;
  }
  fVirtualTree->setFocus();
  // sendEvent delivers before it returns and takes no ownership, so the event can live on the
  // stack.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(fVirtualTree, &press);
}

}  // namespace velora
