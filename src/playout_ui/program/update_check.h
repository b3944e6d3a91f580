// The update check: asks the maker's update service over HTTPS which versions exist for four kinds
// of update, fetches each one's change log and shows them as tabs with a download button.
//
// The exchange (up to five requests of up to the client's time-out each) runs on a worker thread,
// so the program's windows keep painting and the players' displays keep moving meanwhile; the
// dialog opens on the GUI thread once the exchange is done, with what it found. Download opens
// only https addresses, through the desktop's URL handler; any other address leaves the button
// disabled and is logged.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>

#include "framework/enum_helpers.h"
#include "framework/version.h"
#include "gui/base_instance_form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace velora {

class IConfiguration;

VELORA_ENUM_DESCRIBED(TUpdateKind, "uk", (ukCurrent, ukSnapshot, ukUpdate, ukUpgrade),
                      ("This Version", "Snapshot", "Free Upgrade", "Paid Upgrade"),
                      ("Update for the version currently installed. Install on top of the current installation.",
                       "Contains bugfixes and new features for testing. Install on top of the current installation.",
                       "New version within the same major release. Will install as a separate application.",
                       "New major release. Will install as a separate application. Requires purchase of a license "
                       "upgrade."))

// What the service offers for one kind.
struct TUpdateInfo {
  bool Available = false;
  QString Version;
  QDateTime Date;  // invalid when the reply had none in the expected form
  QString URL;
  QString ChangelogURL;
  QString ChangelogText;
};
using TUpdateInfos = std::array<TUpdateInfo, 4>;

// The outcome of one exchange: the kinds read, and the text of the error that ended it (empty
// when none did).
struct TUpdateCheckReply {
  TUpdateInfos Info;
  QString Error;
};

// The text a change log that cannot be fetched is shown as.
inline const QString kChangelogUnavailable = QStringLiteral("unable to retrieve changelog");

// The update service's host ("Velora"/"UpdateCheck"/"Host", the maker's service by default) and
// the certificate file trusted for it besides the system's list ("TrustedCertificate", none by
// default), so that a studio behind its own update mirror, and the tests, can point it elsewhere.
QString UpdateServiceHost(IConfiguration* config);
QString UpdateServiceTrustedCertificate(IConfiguration* config);
// "https://<host>/updatecheck.php?product=ZENTARO&version=a.b.c.d".
QString UpdateCheckURL(const QString& host, const TProgramVersion& version);
// The JSON member of a kind: its key in lower case.
QString UpdateKindMember(TUpdateKind kind);
// "yyyy-MM-ddTHH:mm:ss" exactly, naming a real date and time; invalid for anything else.
QDateTime ParseUpdateDate(const QString& text);
// Whether Download may open the address: an https address with a host.
bool IsDownloadURL(const QString& url);

// Everything the exchange needs, read from the configuration on the GUI thread, so that the worker
// holds nothing of the instance.
struct TUpdateRequest {
  QString Host;
  QString TrustedCertificate;
  TProgramVersion Version;
  int ReadTimeoutMs = 10000;
};
// The running program's version, the configured host and certificate, and the HTTP client's
// time-out ("Velora"/"Options"/"HTTPTimeout", as for every request).
TUpdateRequest UpdateRequestOf(IConfiguration* config);

// The whole exchange, blocking; safe on any thread (it touches no window and no instance).
TUpdateCheckReply FetchUpdateInfo(const TUpdateRequest& request);

class TUpdateCheckForm : public TBaseInstanceForm {
 public:
  // Shows `info`: the first tab selected. Addresses Download will not open are logged here.
  TUpdateCheckForm(QWidget* owner, Ref<IInstanceData> instance, const TUpdateInfos& info);
  static const TClassInfo& ClassInfo();

  const TUpdateInfos& Info() const { return fInfo; }
  // Shows the record of the selected tab.
  void tcKindChange();
  // Opens the selected tab's address in the desktop's browser; the dialog stays open.
  void btnDownloadClick();

  QTabBar* tcKind = nullptr;
  QLabel* lblDescription = nullptr;
  QLabel* lblAvailable = nullptr;
  QPlainTextEdit* memChangelog = nullptr;
  QPushButton* btnDownload = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  TUpdateInfos fInfo;
};

// Starts a check for the "Check for Update" action: the exchange on a worker thread, then, on the
// GUI thread, the error box (when the exchange failed) and the modal dialog. `onDialog` is called
// with the dialog right before it shows (tests). False, and nothing happens, while a check started
// earlier is still running.
bool StartUpdateCheck(QWidget* owner, const Ref<IInstanceData>& instance,
                      std::function<void(TUpdateCheckForm&)> onDialog = {});
// Whether a check is running (its exchange or its dialog).
bool UpdateCheckRunning();

}  // namespace velora
