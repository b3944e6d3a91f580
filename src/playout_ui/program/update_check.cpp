/*
 * Runs one update check from request to dialog across two threads. StartUpdateCheck gathers the
 * settings on the GUI thread, a pool thread runs FetchUpdateInfo on that plain copy, and a queued
 * call brings the reply back to ShowReply, which blocks until the dialog closes. gCheckRunning
 * spans the whole path and is touched on the GUI thread only. The enum value of a kind serves as
 * loop counter, index into the info array and tab index alike, so those three orders must stay the
 * same.
 */
#include "playout_ui/program/update_check.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/net_clients.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"

namespace velora {

namespace {

const QString kSection = QStringLiteral("UpdateCheck");
// The maker's update service.
const QString kDefaultHost = QStringLiteral("update.tb-zentaro.com");
const QString kProduct = QStringLiteral("ZENTARO");

// GUI thread only: one check at a time, from the start of its exchange until its dialog closes.
bool gCheckRunning = false;

// Blocks in up to two modal loops, first the error box and then the dialog. The dialog opens after
// an error too, because entries read before the failure are still in the reply; kinds that were
// not reached show as having no update.
void ShowReply(QWidget* owner, const Ref<IInstanceData>& instance, const TUpdateCheckReply& reply,
               const std::function<void(TUpdateCheckForm&)>& onDialog) {
  if (!reply.Error.isEmpty()) {
    // The text is shown as the service's error came, untranslated, like the change log's stand-in.
    QMessageBox box(QMessageBox::Warning, GetProductName(),
                    QStringLiteral("Error retrieving update information: %1").arg(reply.Error), QMessageBox::Ok,
                    owner);
    box.setObjectName(QStringLiteral("mbUpdateError"));
    FitTitle(box);
    box.exec();
  }
  TUpdateCheckForm form(owner, instance, reply.Info);
  // Has to come before ShowModal, which returns only after the dialog has closed.
  if (onDialog) onDialog(form);
  form.ShowModal();
}

}  // namespace

// A null configuration is allowed here and in the certificate lookup below; both then give their
// defaults.
QString UpdateServiceHost(IConfiguration* config) {
  return config ? config->ReadString(ccMain, kSection, QStringLiteral("Host"), kDefaultHost) : kDefaultHost;
}

QString UpdateServiceTrustedCertificate(IConfiguration* config) {
  return config ? config->ReadString(ccMain, kSection, QStringLiteral("TrustedCertificate"), QString()) : QString();
}

QString UpdateCheckURL(const QString& host, const TProgramVersion& version) {
  return QStringLiteral("https://") + host +
         QStringLiteral("/updatecheck.php?product=%1&version=%2.%3.%4.%5")
             .arg(kProduct)
             .arg(version.Major)
             .arg(version.Minor)
             .arg(version.Release)
             .arg(version.Build);
}

// The member names follow from the enum's keys, so renaming a TUpdateKind value changes what is
// looked up in the service's reply.
QString UpdateKindMember(TUpdateKind kind) { return QLocale().toLower(TEnum<TUpdateKind>::ToKey(kind)); }

QDateTime ParseUpdateDate(const QString& text) {
  // Checks the shape first: "2024-05-01T10:00:00" passes, while "2024-05-01" or a time with a zone
  // suffix gives an invalid date.
  static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
  if (!pattern.match(text).hasMatch()) return {};
  // The parse rejects what names no real day or time (February 30th, hour 24).
  return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

bool IsDownloadURL(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
         !parsed.host().isEmpty();
}

TUpdateRequest UpdateRequestOf(IConfiguration* config) {
  TUpdateRequest request;
  request.Host = UpdateServiceHost(config);
  request.TrustedCertificate = UpdateServiceTrustedCertificate(config);
  GetFileVersion(request.Version.Major, request.Version.Minor, request.Version.Release, request.Version.Build);
  // This short-lived client sends nothing; it is built with the configuration just to be asked for
  // its time-out, which the worker's own client is then given as a number.
  request.ReadTimeoutMs = TIdHTTPEx(config, true, request.ReadTimeoutMs).ReadTimeout();
  return request;
}

// Network and parsing failures are reported in reply.Error instead of being thrown. The one client
// serves the version request and then each change log in turn, so the call can last several
// time-outs.
TUpdateCheckReply FetchUpdateInfo(const TUpdateRequest& request) {
  TUpdateCheckReply reply;
  // No configuration here: the worker must not touch the instance; the time-out came with the request.
  TIdHTTPEx client(nullptr, true, request.ReadTimeoutMs);
  client.SetTrustedCertificateFile(request.TrustedCertificate);
  try {
    Ref<IPersistentStorage> body = JSONToPersistentStorage(client.Get(UpdateCheckURL(request.Host, request.Version)));
    // Valid JSON of another type, such as an array, is treated like any other failure and ends up
    // in reply.Error through the handlers below.
    if (body->GetType() != ptObject) throw EMessage(QStringLiteral("Not a valid JSON object"));
    Ref<IPersistentObject> root = body->AsObject();
    for (int k = 0; k < TEnum<TUpdateKind>::Count(); ++k) {
      Ref<IPersistentObject> entry;
      // A kind that is missing or null keeps Available false, which is no error: its tab says that
      // no update was found.
      if (!root->FindObject(UpdateKindMember(TUpdateKind(k)), entry) || !entry) continue;
      TUpdateInfo& info = reply.Info[size_t(k)];
      info.Available = true;
      info.Version = entry->FindString(QStringLiteral("version"), QString());
      info.Date = ParseUpdateDate(entry->FindString(QStringLiteral("date"), QString()));
      info.URL = entry->FindString(QStringLiteral("url"), QString());
      info.ChangelogURL = entry->FindString(QStringLiteral("changelog"), QString());
      // With no address, ChangelogText stays empty and the tab shows an empty box, not the text
      // for a failed fetch.
      if (info.ChangelogURL.isEmpty()) continue;
      // The inner try keeps a failed change log local to its kind; without it, one bad address
      // would end the loop and lose the kinds that follow.
      try {
        info.ChangelogText = client.Get(info.ChangelogURL);
      } catch (const std::exception&) {
        info.ChangelogText = kChangelogUnavailable;
      }
    }
  } catch (const Exception& error) {
    // Info is left as it is, so whatever was read before the error still reaches the dialog.
    reply.Error = error.Message();
  } catch (const std::exception& error) {
    reply.Error = QString::fromLocal8Bit(error.what());
  }
  return reply;
}

// --- the dialog

const TClassInfo& TUpdateCheckForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TUpdateCheckForm, TBaseInstanceForm>();
  return info;
}

// Keeps its own copy of the infos. Widgets are built first, then the tabs, then the signals are
// connected, and the first record is filled in last.
TUpdateCheckForm::TUpdateCheckForm(QWidget* owner, Ref<IInstanceData> instance, const TUpdateInfos& info)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fInfo(info) {
  setObjectName(QStringLiteral("UpdateCheckForm"));
  setWindowTitle(Tr("Check for Update"));
  setWindowFlags(Qt::Dialog);
  resize(636, 390);

  auto* layout = new QVBoxLayout(this);
  tcKind = new QTabBar(this);
  tcKind->setObjectName(QStringLiteral("tcKind"));
  tcKind->setExpanding(false);
  tcKind->setDrawBase(true);
  layout->addWidget(tcKind);

  auto* page = new QFrame(this);
  page->setObjectName(QStringLiteral("pnlKind"));
  page->setFrameShape(QFrame::StyledPanel);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(6, 6, 6, 6);
  // The "x" texts are placeholders; tcKindChange at the end of the constructor replaces them
  // before the dialog can be shown.
  lblDescription = new QLabel(QStringLiteral("x"), page);
  lblDescription->setObjectName(QStringLiteral("lblDescription"));
  lblDescription->setWordWrap(true);
  lblAvailable = new QLabel(QStringLiteral("x"), page);
  lblAvailable->setObjectName(QStringLiteral("lblAvailable"));
  QFont bold = lblAvailable->font();
  bold.setBold(true);
  lblAvailable->setFont(bold);
  memChangelog = new QPlainTextEdit(page);
  memChangelog->setObjectName(QStringLiteral("memChangelog"));
  memChangelog->setReadOnly(true);
  memChangelog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(11);
  memChangelog->setFont(mono);
  btnDownload = new QPushButton(Tr("Download"), page);
  btnDownload->setObjectName(QStringLiteral("btnDownload"));
  pageLayout->addWidget(lblDescription);
  pageLayout->addWidget(lblAvailable);
  pageLayout->addWidget(memChangelog, 1);
  pageLayout->addWidget(btnDownload);
  layout->setSpacing(0);
  layout->addWidget(page, 1);

  auto* pnlButtons = new QWidget(this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  pnlButtons->setMinimumHeight(41);
  auto* buttons = new QHBoxLayout(pnlButtons);
  buttons->setContentsMargins(0, 8, 0, 0);
  buttons->addStretch(1);
  btnClose = new QPushButton(Tr("Close"), pnlButtons);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setMinimumSize(75, 25);
  btnClose->setDefault(true);
  buttons->addWidget(btnClose);
  layout->addWidget(pnlButtons);

  const TProgramVersion version = GetProgramVersion();
  for (int k = 0; k < TEnum<TUpdateKind>::Count(); ++k) {
    const QString caption = TEnum<TUpdateKind>::ToCaption(TUpdateKind(k));
    // Tabs are added in enum order, which lets tcKindChange use the tab index as array index. Only
    // the first caption carries the running version: for 5.3 it reads "This Version (5.3)" in the
    // untranslated text.
    tcKind->addTab(k == ukCurrent ? QStringLiteral("%1 (%2.%3)").arg(caption).arg(version.Major).arg(version.Minor)
                                  : caption);
    // Handing any other address to the desktop could start a program or open a local file.
    const TUpdateInfo& entry = fInfo[size_t(k)];
    // Kinds without an offer are left out, since their empty address would otherwise be logged as
    // refused.
    if (entry.Available && !IsDownloadURL(entry.URL))
      LogToInstance(Instance(), lcWarning,
                    FillS(Tr("Update check: the download address of \"%s\" was refused, it is not an https address: %s"),
                          {caption, UrlForLog(entry.URL)}));
  }
  // Connected after the tabs exist, because adding the first tab already emits currentChanged.
  QObject::connect(tcKind, &QTabBar::currentChanged, this, [this] { tcKindChange(); });
  QObject::connect(btnDownload, &QPushButton::clicked, this, [this] { btnDownloadClick(); });
  QObject::connect(btnClose, &QPushButton::clicked, this, [this] {
    // The dialog may also be shown non-modally, where there is no modal loop to end and a plain
    // close is enough.
    if (IsShownModal())
      CloseModal(mrCancel);
    else
      close();
  });
  tcKind->setCurrentIndex(0);
  // Called directly because index 0 is already current after the first addTab, so setCurrentIndex
  // emits no signal.
  tcKindChange();
}

void TUpdateCheckForm::tcKindChange() {
  const int index = tcKind->currentIndex();
  // QTabBar reports -1 when no tab is selected; the check comes before the index is used on the
  // array.
  if (index < 0 || index >= int(fInfo.size())) return;
  const TUpdateInfo& info = fInfo[size_t(index)];
  lblDescription->setText(TEnum<TUpdateKind>::ToDescription(TUpdateKind(index)));
  if (!info.Available) {
    lblAvailable->setText(Tr("No update found"));
    // Clears what the previously selected tab left behind, as all tabs share the same widgets.
    memChangelog->clear();
    btnDownload->setEnabled(false);
    return;
  }
  QString text = FillS(Tr("Update available: Version %s"), {info.Version});
  if (info.Date.isValid())
    text += QStringLiteral(" (%1)").arg(QLocale().toString(info.Date.date(), QStringLiteral("dddd")));
  lblAvailable->setText(text);
  memChangelog->setPlainText(info.ChangelogText);
  btnDownload->setEnabled(IsDownloadURL(info.URL));
}

void TUpdateCheckForm::btnDownloadClick() {
  const int index = tcKind->currentIndex();
  if (index < 0 || index >= int(fInfo.size())) return;
  const QString& url = fInfo[size_t(index)].URL;
  // Tests again although the button is disabled for such addresses, since this public method can
  // be called without the button.
  if (!IsDownloadURL(url)) return;
  // Parsed in the same strict mode as in IsDownloadURL, so the address opened is the one that was
  // tested.
  QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

// --- the check

bool UpdateCheckRunning() { return gCheckRunning; }

bool StartUpdateCheck(QWidget* owner, const Ref<IInstanceData>& instance,
                      std::function<void(TUpdateCheckForm&)> onDialog) {
  // The answer needs the GUI application to come back to.
  if (gCheckRunning || !QCoreApplication::instance()) return false;
  IInstanceServices* services = GuiServices(instance);
  // Without services the configuration is null and the request falls back to the default host.
  const TUpdateRequest request = UpdateRequestOf(services ? services->GetConfig().get() : nullptr);
  // Set after the request is built: an exception while reading the configuration then leaves the
  // flag false and a later check can still start.
  gCheckRunning = true;
  // The worker holds no part of the instance; the answer comes back to the GUI thread, where the
  // instance and the owner are looked at again: a program that closed meanwhile shows nothing.
  const QPointer<QWidget> ownerGuard(owner);
  // A QPointer is null both for an owner that was never given and for one since destroyed; this
  // flag tells them apart, so a check without an owner still shows its result.
  const bool hadOwner = owner != nullptr;
  const std::weak_ptr<IInstanceData> weakInstance = instance;
  QObject* application = QCoreApplication::instance();
  // Everything is captured by value, because this function has returned long before the worker
  // finishes.
  QThreadPool::globalInstance()->start([=] {
    TUpdateCheckReply reply = FetchUpdateInfo(request);
    QMetaObject::invokeMethod(
        application,
        [=] {
          // Holds the instance alive for as long as the dialog is open; the weak pointer alone
          // would let it go in the middle.
          Ref<IInstanceData> alive = weakInstance.lock();
          if (alive && (!hadOwner || ownerGuard)) {
            try {
              ShowReply(ownerGuard, alive, reply, onDialog);
            } catch (...) {
              // Without this reset an exception from the dialog would leave the flag set, and
              // StartUpdateCheck would return false for the rest of the process.
              gCheckRunning = false;
              throw;
            }
          }
          // Also reached when the instance or the owner has gone and nothing was shown.
          gCheckRunning = false;
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace velora
