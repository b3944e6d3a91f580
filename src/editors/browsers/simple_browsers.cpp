/*
 * Builds three small panels, each a single widget that fills its form. The clock polls the time
 * with a timer and, when the text changes or the panel is resized, refits its font to the width.
 * The LED clock leaves its work to a TLEDClock. The comment viewer takes its font and colours from
 * the configuration and routes both kinds of playlist drop into DropPlaylist, which shows the
 * first item's comment.
 */
#include "editors/browsers/simple_browsers.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/tools/led_clock.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/button_skin.h"
#include "gui/gui_instance.h"
#include "gui/ui_startup_values.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {
constexpr int kClockPixels = 64;
constexpr int kSmallestClockPixels = 8;

// Constructing the layout with `form` installs it there and gives the form ownership, so the
// caller only adds its widget.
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
  font.setPixelSize(kClockPixels);
  lblTime->setFont(font);
  // The panel takes the width of the column it is in; the time shrinks to fit, never the reverse.
  lblTime->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FillLayout(this, 0)->addWidget(lblTime);
  fFormatString = QLocale::system().timeFormat(QLocale::LongFormat);
  fTimer = new QTimer(this);
  // Ten checks a second keep a displayed second at most about a tenth of a second late; UpdateTime
  // ends early on ticks that change nothing.
  fTimer->setInterval(100);
  QObject::connect(fTimer, &QTimer::timeout, this, [this] { UpdateTime(); });
  fTimer->start();
  UpdateTime();
}

void TClockBrowserForm::UpdateTime() {
  IInstanceServices* services = GuiServices(Instance());
  // Without GUI services the local time stands in for the corrected one.
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  const TDateTimeFields fields = DecodeDateTime(now);
  const QTime time(fields.Hour, fields.Minute, fields.Second, fields.MilliSecond);
  const QString text = QLocale::system().toString(time, fFormatString);
  // An unchanged text needs no new fit, since a change of width comes through resizeEvent.
  if (text == lblTime->text()) return;
  lblTime->setText(text);
  FitFont();
}

void TClockBrowserForm::resizeEvent(QResizeEvent* event) {
  TBaseBrowserForm::resizeEvent(event);
  FitFont();
}

// Scales the full size by the ratio of room to text width, in whole pixels. Text 400 wide at 64
// pixels with room for 200 gives 64 * 200 / 400 = 32. With room for 20 the result is 3, which is
// raised to the smallest size, 8; negative room counts as 0 and also ends at 8.
void TClockBrowserForm::FitFont() {
  QFont font = lblTime->font();
  // The text is measured at full size and not at its present size, so that the font can grow back
  // when the panel widens.
  font.setPixelSize(kClockPixels);
  const int advance = QFontMetrics(font).horizontalAdvance(lblTime->text());
  // A little room on both sides, as the full-size time has in its designed panel.
  const int room = lblTime->contentsRect().width() - 2 * lblTime->margin() - 4;
  const int pixels =
      advance > room && advance > 0 ? std::max(kSmallestClockPixels, kClockPixels * std::max(0, room) / advance)
                                    : kClockPixels;
  // Setting the same font again would only cause needless layout work.
  if (lblTime->font().pixelSize() == pixels) return;
  font.setPixelSize(pixels);
  lblTime->setFont(font);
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
  // The constructor's `instance` has been moved from by now, so the base's Instance() supplies it.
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
  memComment->setAcceptRichText(false);
  TFontSpec spec{QStringLiteral("Tahoma"), 12, 0, clBlack};  // 16 pixels high
  TColor background = RGBToColor(255, 255, 255);
  // The font and colours set above remain in use when there are no GUI services or no
  // configuration.
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IConfiguration> config = services->GetConfig()) {
      const QString section = QStringLiteral("CommentViewerBrowser");
      config->ReadFont(SkinCategory(), section, QString(), spec);
      background = config->ReadColor(SkinCategory(), section, QStringLiteral("BackgroundColor"), background);
    }
  memComment->setFont(FontSpecToQFont(spec));
  QPalette palette = memComment->palette();
  // Colour values hold red in the lowest byte, then green, then blue: 0x0000FF is red 255 and
  // 0xFF0000 is blue 255.
  palette.setColor(QPalette::Base, QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
  palette.setColor(QPalette::Text, QColor(spec.Color & 0xFF, (spec.Color >> 8) & 0xFF, (spec.Color >> 16) & 0xFF));
  memComment->setPalette(palette);
  FillLayout(this, 4)->addWidget(memComment);
  // The target becomes a child of memComment and is deleted with it, so this form must not delete
  // it.
  fDropTarget = new TPlaylistDropTarget(Instance(), memComment);
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = items != nullptr;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { DropPlaylist(items); };
  // Any source may drop here, because the target has already checked that it can deliver a
  // playlist before it asks.
  fDropTarget->OnCanDropSource = [](QObject*) { return true; };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { DropPlaylist(items); };
}

TCommentViewerBrowserForm::~TCommentViewerBrowserForm() = default;

// A null or empty list leaves the present text alone. The comment is set as plain text, so markup
// in it shows as typed.
void TCommentViewerBrowserForm::DropPlaylist(const Ref<IPlaylist>& items) {
  if (!items || items->GetCount() < 1) return;
  if (Ref<IPlaylistItem> first = items->GetItem(0)) memComment->setPlainText(first->GetComment());
}

}  // namespace velora
