/*
 * Implements three independent browser windows, each filled by a single widget. The clock is
 * driven by a timer that reads the time and rewrites a label, while the LED clock only hosts a
 * TLEDClock. The comment viewer takes its font and colours from the configuration once, when it is
 * built, and then shows the comment of whatever playlist is dropped on it. Both of its drop routes
 * end in DropPlaylist.
 */
#include "editors/simple_browsers.h"

#include <QLabel>
#include <QLocale>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/led_clock.h"
#include "editors/playlist_drop_target.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/button_skin.h"
#include "gui/gui_instance.h"
#include "gui/ui_startup_values.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {
// Giving the form to the layout's constructor installs it there. A widget can have only one
// layout, so this is called once per form.
QVBoxLayout* FillLayout(QWidget* form, int margin) {
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(margin, margin, margin, margin);
  return layout;
}
}  // namespace

// --- clock

const TClassInfo& TClockBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TClockBrowserForm, TBaseBrowserForm>(
      {ClassIDAttribute(QStringLiteral("ClockBrowser")), ClassDescriptionAttribute(QStringLiteral("Clock"))});
  return info;
}

TClockBrowserForm::TClockBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params)
    : TBaseBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("ClockBrowserForm"));
  lblTime = new QLabel(this);
  lblTime->setObjectName(QStringLiteral("lblTime"));
  lblTime->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Arial"));
  // A size in pixels stays the same whatever the screen's DPI setting.
  font.setPixelSize(64);
  lblTime->setFont(font);
  FillLayout(this, 0)->addWidget(lblTime);
  // Read once, so a change of the system's time format shows only in a clock opened later.
  fFormatString = QLocale::system().timeFormat(QLocale::LongFormat);
  fTimer = new QTimer(this);
  // Ten updates a second keep the shown second at most about a tenth behind; an interval of one
  // second could lag by almost a whole one.
  fTimer->setInterval(100);
  QObject::connect(fTimer, &QTimer::timeout, this, [this] { UpdateTime(); });
  fTimer->start();
  // Fills the label at once instead of leaving it empty until the first tick.
  UpdateTime();
}

void TClockBrowserForm::UpdateTime() {
  IInstanceServices* services = GuiServices(Instance());
  // The instance's own clock comes first, so the window agrees with the rest of the program when
  // that time differs from the computer's. The local time is used only without instance services.
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  const TDateTimeFields fields = DecodeDateTime(now);
  const QTime time(fields.Hour, fields.Minute, fields.Second, fields.MilliSecond);
  lblTime->setText(QLocale::system().toString(time, fFormatString));
}

// --- LED clock

const TClassInfo& TLEDClockBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLEDClockBrowserForm, TBaseBrowserForm>(
      {ClassIDAttribute(QStringLiteral("LEDClockBrowser")), ClassDescriptionAttribute(QStringLiteral("LED Clock"))});
  return info;
}

TLEDClockBrowserForm::TLEDClockBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                           const TBrowserParams& params)
    : TBaseBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("LEDClockBrowserForm"));
  fClock = new TLEDClock(this, Instance());
  fClock->setObjectName(QStringLiteral("fClock"));
  FillLayout(this, 0)->addWidget(fClock);
}

// --- comment viewer

const TClassInfo& TCommentViewerBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCommentViewerBrowserForm, TBaseBrowserForm>(
      {ClassIDAttribute(QStringLiteral("CommentViewerBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Comment Viewer"))});
  return info;
}

TCommentViewerBrowserForm::TCommentViewerBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     const TBrowserParams& params)
    : TBaseBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("CommentViewerBrowserForm"));
  memComment = new QTextEdit(this);
  memComment->setObjectName(QStringLiteral("memComment"));
  // Pasted text loses its formatting, in line with DropPlaylist, which sets plain text too.
  memComment->setAcceptRichText(false);
  // The font and the white background are the defaults that stay in force when there are no
  // services or no configuration.
  TFontSpec spec{QStringLiteral("Tahoma"), 12, 0, clBlack};  // 16 pixels high
  TColor background = RGBToColor(255, 255, 255);
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      const QString section = QStringLiteral("CommentViewerBrowser");
      config->ReadFont(SkinCategory(), section, QString(), spec);
      background = config->ReadColor(SkinCategory(), section, QStringLiteral("BackgroundColor"), background);
    }
  memComment->setFont(FontSpecToQFont(spec));
  // palette() gives a constant reference, so a copy is changed and set back. Base is the colour
  // behind the text, Text the colour of the letters.
  QPalette palette = memComment->palette();
  // The colour value holds red in its lowest byte, then green, then blue. 0x336699 therefore
  // becomes red 0x99, green 0x66 and blue 0x33, or QColor(153, 102, 51); the usual RGB reading
  // would swap red and blue.
  palette.setColor(QPalette::Base, QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
  palette.setColor(QPalette::Text, QColor(spec.Color & 0xFF, (spec.Color >> 8) & 0xFF, (spec.Color >> 16) & 0xFF));
  memComment->setPalette(palette);
  FillLayout(this, 4)->addWidget(memComment);
  fDropTarget = new TPlaylistDropTarget(Instance(), memComment);
  // Any playlist is accepted here, even an empty one; DropPlaylist sorts that case out.
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = items != nullptr;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { DropPlaylist(items); };
  fDropTarget->OnCanDropSource = [](QObject*) { return true; };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { DropPlaylist(items); };
}

TCommentViewerBrowserForm::~TCommentViewerBrowserForm() = default;

void TCommentViewerBrowserForm::DropPlaylist(const Ref<IPlaylist>& items) {
  // Nothing usable was dropped, so the comment on display stays.
  if (!items || items->GetCount() < 1) return;
  // Only the first item counts, however many were dropped. Its comment appears literally, so
  // markup in it is shown as text and not interpreted.
  if (Ref<IPlaylistItem> first = items->GetItem(0)) memComment->setPlainText(first->GetComment());
}

}  // namespace velora
