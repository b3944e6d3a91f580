// REST plug-ins: small HTTP services about the running playout (playlists, the streaming encoder),
// created from the factory and asked in turn by the REST host, and the writers that turn playlist
// entries and whole playlists into JSON and XML answers.
#pragma once

#include <QByteArray>
#include <QString>

#include "framework/enum_helpers.h"
#include "framework/instance_object.h"
#include "framework/time_values.h"

namespace velora {

class IPersistentObject;
class IPlaybackControl;
class IPlaylistItem;
class ISXMLDocument;
class ISXMLNode;
class IStrings;
class IBassStreamingEncoder;

VELORA_ENUM(TDataType, "dt", (dtXML, dtJSON, dtNone), ())

// A request as the host hands it over.
struct TRESTRequest {
  QString Document;      // the request path
  QString BaseDocument;  // the path the plug-ins match their routes against
  Ref<IStrings> Parameters;
  TDataType PreferredDataType = dtNone;
};

// The answer a plug-in fills.
struct TRESTResponse {
  int ResponseNo = 0;  // 0: 200
  QString ContentType;
  QString CharSet;
  QByteArray Data;
  QString Filename;  // a file to send instead of Data
  bool Handled = false;
};

// The playback facts of one playlist entry; the position is negative when the entry is in no
// player.
struct TPlaybackInfo {
  int State = 0;  // TPlaybackState ordinal
  QString StateText;
  QString Time;
  int PlayerIndex = -1;
  TTimeValue PlaybackPosition = -1;
  TTimeValue PlaybackEnd = 0;
  TTimeValue DisplayEnd = 0;
};

class IRESTPlugin : public virtual IInterface {
public:
  static constexpr const char* IID = "{7C1E5A93-2B6D-4F08-A4E1-9D3B7F26C510}";
  virtual QString GetID() = 0;
  virtual void HandleGET(const TRESTRequest& iRequest, TRESTResponse& oResponse) = 0;
  virtual void HandlePOST(const TRESTRequest& iRequest, TRESTResponse& oResponse) = 0;
};

class TBaseRESTPlugin : public TInstanceObject, public virtual IRESTPlugin {
public:
  using TInstanceObject::TInstanceObject;
  QString GetID() override;
  // Both leave the request unhandled.
  void HandleGET(const TRESTRequest&, TRESTResponse&) override {}
  void HandlePOST(const TRESTRequest&, TRESTResponse&) override {}

  static void SendText(TRESTResponse& oResponse, const QString& iData, const QString& iContentType);
  static void SendInteger(TRESTResponse& oResponse, int64_t iValue, const QString& iContentType);
  static void SendBoolean(TRESTResponse& oResponse, bool iValue, const QString& iContentType);
  static void SendXML(TRESTResponse& oResponse, const Ref<ISXMLDocument>& iDocument);
  static void SendJSON(TRESTResponse& oResponse, const Ref<IPersistentObject>& iObject);

  // The playlist writers read the control under its read lock.
  static Ref<IPersistentObject> ItemToJSON(const Ref<IPlaylistItem>& iItem);
  static TPlaybackInfo GetPlaybackInfo(const Ref<IPlaybackControl>& iControl, int iIndex);
  static Ref<IPersistentObject> PlaylistItemToJSON(const Ref<IPlaybackControl>& iControl, int iIndex);
  static Ref<ISXMLNode> PlaylistItemToXML(const Ref<IPlaybackControl>& iControl, int iIndex,
                                         const Ref<ISXMLDocument>& iDocument);
  static Ref<IPersistentObject> PlaylistToJSON(const Ref<IPlaybackControl>& iControl);
  static Ref<ISXMLNode> PlaylistToXML(const Ref<IPlaybackControl>& iControl, const Ref<ISXMLDocument>& iDocument);
};

// "PlaylistRead": GET "/playlist/<n>/content", the playlist n (from 0) of the playout.
class TPlaylistReadRESTPlugin : public TBaseRESTPlugin {
public:
  using TBaseRESTPlugin::TBaseRESTPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void HandleGET(const TRESTRequest& iRequest, TRESTResponse& oResponse) override;
};

// "Encoder": the streaming mixer's state and connections, and stream titles from outside.
class TEncoderRESTPlugin : public TBaseRESTPlugin {
public:
  explicit TEncoderRESTPlugin(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void HandleGET(const TRESTRequest& iRequest, TRESTResponse& oResponse) override;
  void HandlePOST(const TRESTRequest& iRequest, TRESTResponse& oResponse) override;

private:
  Ref<IBassStreamingEncoder> fEncoder;
};

}  // namespace velora
