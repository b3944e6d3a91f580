/*
 * Answers HTTP requests about the running playout: playlists as JSON or XML, the streaming
 * encoder's status, and a POST that sets the stream title. A plug-in compares the path with its
 * own routes and leaves the response untouched when none fits, so the host can ask the next one;
 * otherwise the Send methods fill the response and mark it handled. The playlist writers build on
 * each other, from playlist to entry to GetPlaybackInfo. Each of these takes a read scope on the
 * control, so the scopes nest.
 */
#include "dbserver/rest_plugin.h"

#include <QRegularExpression>
#include <cmath>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/module.h"
#include "application/streaming_services.h"
#include "framework/class_attributes.h"
#include "framework/json_text.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "model/item_metadata.h"
#include "model/playlist_item.h"
#include "model/playout_instance.h"
#include "playout/playback_control.h"
#include "streaming/encoder_connection.h"

namespace velora {

namespace {

QString PositionText(TTimeValue iValue) { return FormatTimeValue(QStringLiteral("hh:nn:ss.zzz"), false, iValue); }

// The answer of an index outside the list.
void SendNotFound(TRESTResponse& oResponse, const QString& iText) {
  TBaseRESTPlugin::SendText(oResponse, iText, QStringLiteral("text/plain"));
  // SendText has already marked the response handled, so the host asks no further plug-in and
  // sends this text in place of its own 404 answer.
  oResponse.ResponseNo = 404;
}

}  // namespace

QString TBaseRESTPlugin::GetID() { return GetObjectClassID(); }

void TBaseRESTPlugin::SendText(TRESTResponse& oResponse, const QString& iData, const QString& iContentType) {
  oResponse.ContentType = iContentType;
  // The bytes are UTF-8, so the CharSet below must stay in step with this conversion. ResponseNo
  // is left alone, and the host sends 200 for 0.
  oResponse.Data = iData.toUtf8();
  oResponse.CharSet = QStringLiteral("UTF-8");
  oResponse.Handled = true;
}

void TBaseRESTPlugin::SendInteger(TRESTResponse& oResponse, int64_t iValue, const QString& iContentType) {
  SendText(oResponse, QString::number(iValue), iContentType);
}

void TBaseRESTPlugin::SendBoolean(TRESTResponse& oResponse, bool iValue, const QString& iContentType) {
  SendText(oResponse, iValue ? QStringLiteral("1") : QStringLiteral("0"), iContentType);
}

void TBaseRESTPlugin::SendXML(TRESTResponse& oResponse, const Ref<ISXMLDocument>& iDocument) {
  oResponse.ContentType = QStringLiteral("application/xml");
  oResponse.CharSet = QStringLiteral("UTF-8");
  oResponse.Data = iDocument->GetXMLUTF8(true);
  oResponse.Handled = true;
}

void TBaseRESTPlugin::SendJSON(TRESTResponse& oResponse, const Ref<IPersistentObject>& iObject) {
  oResponse.ContentType = QStringLiteral("application/json");
  oResponse.CharSet = QStringLiteral("UTF-8");
  oResponse.Data = WriteJSONText(*iObject, true, true).toUtf8();
  oResponse.Handled = true;
}

Ref<IPersistentObject> TBaseRESTPlugin::ItemToJSON(const Ref<IPlaylistItem>& iItem) {
  Ref<IPersistentObject> result = CreatePersistentObject();
  // The id is written as 16 upper-case hexadecimal digits, padded with zeros: 255 becomes
  // "00000000000000FF". The cast to an unsigned type keeps a minus sign out of the text.
  result->SetString(QStringLiteral("ID"), QStringLiteral("%1").arg(quint64(iItem->GetObjectID()), 16, 16, QChar(u'0')).toUpper());
  result->SetString(QStringLiteral("Version"), QString::number(iItem->GetUpdateState()));
  result->SetString(QStringLiteral("Title"), iItem->GetTitle());
  result->SetString(QStringLiteral("Artist"), iItem->GetArtist());
  return result;
}

TPlaybackInfo TBaseRESTPlugin::GetPlaybackInfo(const Ref<IPlaybackControl>& iControl, int iIndex) {
  // Keeps the list still while item, metadata and playback state are read by the same index;
  // otherwise they could describe different entries. The index must be that of an existing entry.
  TReadScope read(*iControl);
  TPlaybackInfo info;
  Ref<IPlaylistItem> item = iControl->GetItem(iIndex);
  Ref<IPlaylistItemMetadata> metadata = iControl->GetMetadata(iIndex);
  // These values stand for an entry in no player. They also remain when the control is not a
  // TPlaybackControl, since only that class is asked.
  TPlaybackState state = pbsNone;
  TTimeValue position = -1;
  int player = -1;
  if (auto control = std::dynamic_pointer_cast<TPlaybackControl>(iControl))
    control->GetItemPlaybackState(iIndex, state, player, position);
  info.State = int(state);
  info.PlayerIndex = player;
  info.PlaybackPosition = player >= 0 ? position : -1;
  info.PlaybackEnd = item->GetEffectivePlaybackEnd();
  info.DisplayEnd = item->GetEffectiveDisplayEnd();
  const TPlaylistItemState entryState = metadata->GetState();
  if (entryState == pisPlayed)
    info.StateText = QStringLiteral("played");
  else if (entryState == pisSkipped)
    info.StateText = QStringLiteral("skipped");
  else
    info.StateText = TEnum<TPlaybackState>::ToKey(state).toLower();
  auto timeText = [&](TStartTimeType type) { return FormatDateTimeEx(QStringLiteral("tt"), metadata->GetStartTime(type)); };
  // The real start of an entry is the time the playback control noted when it started it.
  if (entryState == pisPlayed) {
    info.Time = timeText(sttStarted);
  } else if (entryState != pisSkipped && item->GetTiming() != timExcluded &&
             !metadata->GetStatusFlags().Contains(pisfError)) {
    // An entry that sounds shows its real start, one still waiting the calculated one. Fading and
    // end of file count as sounding, so the time does not jump back to the calculated one near the
    // end. Skipped, excluded and faulty entries do not get here and keep an empty Time.
    const bool sounding = state == pbsPlaying || state == pbsFading || state == pbsEOF;
    info.Time = timeText(sounding ? sttStarted : sttCalculated);
  }
  return info;
}

Ref<IPersistentObject> TBaseRESTPlugin::PlaylistItemToJSON(const Ref<IPlaybackControl>& iControl, int iIndex) {
  TReadScope read(*iControl);
  Ref<IPersistentObject> result = ItemToJSON(iControl->GetItem(iIndex));
  const TPlaybackInfo info = GetPlaybackInfo(iControl, iIndex);
  result->SetString(QStringLiteral("State"), info.StateText);
  result->SetString(QStringLiteral("Time"), info.Time);
  // The three times are written together or not at all, so their presence tells a client that a
  // player holds the entry.
  if (info.PlaybackPosition >= 0) {
    result->SetString(QStringLiteral("PlaybackPosition"), PositionText(info.PlaybackPosition));
    result->SetString(QStringLiteral("PlaybackEnd"), PositionText(info.PlaybackEnd));
    result->SetString(QStringLiteral("DisplayEnd"), PositionText(info.DisplayEnd));
  }
  return result;
}

Ref<ISXMLNode> TBaseRESTPlugin::PlaylistItemToXML(const Ref<IPlaybackControl>& iControl, int iIndex,
                                                 const Ref<ISXMLDocument>& iDocument) {
  TReadScope read(*iControl);
  // The XML entry starts from the item's own saved form, the JSON entry from the four fields of
  // ItemToJSON, so the two formats need not carry the same data.
  Ref<ISXMLNode> node = iControl->GetItem(iIndex)->SaveAsXML(iDocument, 0);
  const TPlaybackInfo info = GetPlaybackInfo(iControl, iIndex);
  // The playlist's counter: a client compares it with the playlist's to see what changed.
  node->SetAttribute(QStringLiteral("Version"), QString::number(iControl->GetUpdateState()));
  node->SetAttribute(QStringLiteral("State"), info.StateText);
  node->SetAttribute(QStringLiteral("Time"), info.Time);
  if (info.PlayerIndex >= 0) node->SetAttribute(QStringLiteral("Player"), QString::number(info.PlayerIndex));
  if (info.PlaybackPosition >= 0) {
    // Times are plain decimal numbers with three places, 12.5 giving "12.500", unlike the clock
    // format of the JSON entry.
    node->SetAttribute(QStringLiteral("PlaybackPosition"), QString::asprintf("%.3f", info.PlaybackPosition));
    node->SetAttribute(QStringLiteral("PlaybackEnd"), QString::asprintf("%.3f", info.PlaybackEnd));
    node->SetAttribute(QStringLiteral("DisplayEnd"), QString::asprintf("%.3f", info.DisplayEnd));
  }
  return node;
}

Ref<IPersistentObject> TBaseRESTPlugin::PlaylistToJSON(const Ref<IPlaybackControl>& iControl) {
  // One scope around the counter and the loop keeps Version and Items in agreement and the count
  // valid for each index.
  TReadScope read(*iControl);
  Ref<IPersistentObject> result = CreatePersistentObject();
  result->SetInteger(QStringLiteral("Version"), iControl->GetUpdateState());
  Ref<IPersistentArray> items = result->CreateArray(QStringLiteral("Items"));
  for (int i = 0; i < iControl->GetCount(); ++i) items->Add(PlaylistItemToJSON(iControl, i));
  return result;
}

Ref<ISXMLNode> TBaseRESTPlugin::PlaylistToXML(const Ref<IPlaybackControl>& iControl, const Ref<ISXMLDocument>& iDocument) {
  TReadScope read(*iControl);
  // The elements are created from iDocument because they end up in its tree; the caller makes the
  // result the document element.
  Ref<ISXMLNode> result = iDocument->CreateElement(QStringLiteral("Playlist"));
  result->SetAttribute(QStringLiteral("Version"), QString::number(iControl->GetUpdateState()));
  for (int i = 0; i < iControl->GetCount(); ++i) result->AppendChild(PlaylistItemToXML(iControl, i, iDocument));
  return result;
}

// --- playlist read access ---

const TClassInfo& TPlaylistReadRESTPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistReadRESTPlugin>(
      {ClassIDAttribute(QStringLiteral("PlaylistRead")), ClassDescriptionAttribute(QStringLiteral("Playlist read access"))});
  return info;
}

void TPlaylistReadRESTPlugin::HandleGET(const TRESTRequest& iRequest, TRESTResponse& oResponse) {
  TBaseRESTPlugin::HandleGET(iRequest, oResponse);
  // The group takes digits only, so "/playlist/-1/content" does not match and is left to other
  // plug-ins, while "/playlist/99999999999/content" matches, fails in toInt and gets this
  // plug-in's 404.
  static const QRegularExpression route(QStringLiteral("^/playlist/(\\d+)/content$"));
  const QRegularExpressionMatch match = route.match(iRequest.BaseDocument);
  if (!match.hasMatch()) return;
  auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(GetInstance());
  bool ok = false;
  const int index = match.captured(1).toInt(&ok);
  if (!playout || !ok || index < 0 || index >= playout->GetPlaybackControlCount()) {
    SendNotFound(oResponse, QStringLiteral("Playlist not found"));
    return;
  }
  Ref<IPlaybackControl> control = playout->GetPlaybackControl(index);
  // XML is the default: dtXML and dtNone, the value for a request that names neither format, both
  // take the path below.
  if (iRequest.PreferredDataType == dtJSON) {
    SendJSON(oResponse, PlaylistToJSON(control));
    return;
  }
  Ref<ISXMLDocument> document = CreateXMLDoc();
  document->SetDocumentElement(PlaylistToXML(control, document));
  SendXML(oResponse, document);
}

// --- encoder ---

TEncoderRESTPlugin::TEncoderRESTPlugin(Ref<IInstanceData> instance) : TBaseRESTPlugin(instance) {
  // The encoder is looked up once, when the plug-in is created. A module must therefore be in the
  // list and have its encoder before the host is built, or the encoder is not found.
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  // The search ends at the first module that returns an encoder; one returning null lets it go on.
  // If none is found, fEncoder stays null, which turns both handlers off.
  for (int i = 0; modules && !fEncoder && i < modules->GetCount(); ++i)
    if (auto module = Supports<IEncoderModule>(modules->GetItem(i))) fEncoder = module->GetEncoder();
}

const TClassInfo& TEncoderRESTPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderRESTPlugin>(
      {ClassIDAttribute(QStringLiteral("Encoder")), ClassDescriptionAttribute(QStringLiteral("Encoder status"))});
  return info;
}

namespace {

Ref<IPersistentObject> ConnectionSummary(const Ref<IEncoderConnection>& iConnection) {
  TReadScope read(*iConnection);
  Ref<IPersistentObject> result = CreatePersistentObject();
  result->SetString(QStringLiteral("Name"), iConnection->GetCaption());
  result->SetBoolean(QStringLiteral("Enabled"), iConnection->GetEnabled());
  result->SetBoolean(QStringLiteral("Connected"), iConnection->GetState() == TEncoderConnectionState::ecsConnected);
  result->SetInteger(QStringLiteral("Listeners"), iConnection->GetListeners());
  return result;
}

}  // namespace

void TEncoderRESTPlugin::HandleGET(const TRESTRequest& iRequest, TRESTResponse& oResponse) {
  // An instance without a streaming mixer has none of these routes.
  if (!fEncoder) return;
  const QString& path = iRequest.BaseDocument;
  const QString plain = QStringLiteral("text/plain");
  if (path == QLatin1String("/encoder/summary")) {
    // Holds the encoder while the connections and its totals are gathered; each connection is read
    // under its own scope inside this one.
    TReadScope read(*fEncoder);
    Ref<IPersistentObject> result = CreatePersistentObject();
    Ref<IPersistentArray> connections = result->CreateArray(QStringLiteral("Connections"));
    Ref<IEncoderConnectionList> list = fEncoder->GetConnections();
    for (int i = 0; list && i < list->GetCount(); ++i) connections->Add(ConnectionSummary(list->GetItem(i)));
    result->SetBoolean(QStringLiteral("Connected"), fEncoder->GetState() == TEncoderState::esConnected);
    result->SetInteger(QStringLiteral("Listeners"), fEncoder->GetListeners());
    SendJSON(oResponse, result);
    return;
  }
  if (path == QLatin1String("/encoder/connected")) {
    SendBoolean(oResponse, fEncoder->GetState() == TEncoderState::esConnected, plain);
    return;
  }
  if (path == QLatin1String("/encoder/listeners")) {
    SendInteger(oResponse, fEncoder->GetListeners(), plain);
    return;
  }
  if (path == QLatin1String("/encoder/silence")) {
    // Whole numbers only, rounded down: 12.9 is sent as 12.
    SendInteger(oResponse, int64_t(std::floor(fEncoder->GetSilenceDuration())), plain);
    return;
  }
  // The last else of the chain below relies on this list of words: a word added here needs its own
  // branch there, or it answers with the listener count.
  static const QRegularExpression connectionRoute(
      QStringLiteral("^/encoder/connection/(\\d+)/(summary|name|enabled|connected|listeners)$"));
  const QRegularExpressionMatch match = connectionRoute.match(path);
  if (!match.hasMatch()) return;
  Ref<IEncoderConnectionList> list = fEncoder->GetConnections();
  bool ok = false;
  const int index = match.captured(1).toInt(&ok);
  // The number counts from 0: with two connections, 0 and 1 are valid and 2 gets the 404. A number
  // too large for int clears ok and ends the same way.
  if (!list || !ok || index < 0 || index >= list->GetCount()) {
    SendNotFound(oResponse, QStringLiteral("Connection not found"));
    return;
  }
  Ref<IEncoderConnection> connection = list->GetItem(index);
  const QString what = match.captured(2);
  if (what == QLatin1String("summary"))
    SendJSON(oResponse, ConnectionSummary(connection));
  else if (what == QLatin1String("name"))
    SendText(oResponse, connection->GetCaption(), plain);
  else if (what == QLatin1String("enabled"))
    SendBoolean(oResponse, connection->GetEnabled(), plain);
  else if (what == QLatin1String("connected"))
    SendBoolean(oResponse, connection->GetState() == TEncoderConnectionState::ecsConnected, plain);
  else
    SendInteger(oResponse, connection->GetListeners(), plain);
}

void TEncoderRESTPlugin::HandlePOST(const TRESTRequest& iRequest, TRESTResponse& oResponse) {
  if (!fEncoder || iRequest.BaseDocument != QLatin1String("/encoder/streamtitle")) return;
  Ref<IEncoderConnectionList> list = fEncoder->GetConnections();
  // The host puts query and form fields into the same Parameters, so the title may come in either;
  // without Parameters it is empty.
  const QString title = iRequest.Parameters ? iRequest.Parameters->GetValue(QStringLiteral("title")) : QString();
  // Only the exact text "1" asks for an immediate change; "true", for example, counts as no.
  const bool immediately =
      iRequest.Parameters && iRequest.Parameters->GetValue(QStringLiteral("immediately")) == QLatin1String("1");
  if (list) list->SetStreamTitle(title, immediately);
  SendText(oResponse, QStringLiteral("ok"), QStringLiteral("text/plain"));
}

}  // namespace velora
