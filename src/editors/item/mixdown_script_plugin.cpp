/*
 * Gives scripts two native procedures, a short one with a fixed sample rate and an extended one,
 * which both read their leading arguments through Common and end in the same MixdownPlaylist call.
 * Nothing is rendered while a script compiles: OnCompile hands it two closures, and the rendering
 * happens when the script calls one of them.
 */
#include "editors/item/mixdown_script_plugin.h"

#include "engine/mixdown.h"
#include "framework/class_attributes.h"
#include "scripting/api_binding.h"

namespace velora {

namespace {

struct TMixdownArgs {
  Ref<IPlaylist> Items;
  QString Filename;
  TEncoderFileFormat Format;
  int Bitrate;
  TEncoderStereoMode Mode;
};

// Reads the five leading arguments that both procedures share, so its order must match both
// signatures declared in OnCompile. A null playlist raises a script error before rendering starts.
TMixdownArgs Common(script::NativeCall& c) {
  TMixdownArgs args{scripting::Unwrap<IPlaylist>(c, 0), QString::fromStdString(c.String(1)),
                    static_cast<TEncoderFileFormat>(c.Int(2)), static_cast<int>(c.Int(3)),
                    static_cast<TEncoderStereoMode>(c.Int(4))};
  if (!args.Items) throw script::NativeError{"Null Pointer Exception"};
  return args;
}

}  // namespace

const TClassInfo& TMixdownScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMixdownScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("MixdownScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Mixdown script procedures"))});
  return info;
}

void TMixdownScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInterface> self = std::dynamic_pointer_cast<IInterface>(shared_from_this());
  // Captured by value, so the closures hold their own reference to the instance.
  Ref<IInstanceData> instance = GetInstance();
  iScript->AddMethod(self, [instance](script::NativeCall& c) {
    TMixdownArgs a = Common(c);
    // The short form renders at 44100 and passes the full region set.
    MixdownPlaylist(instance, a.Items, a.Filename, a.Format, a.Bitrate, a.Mode, 44100, QString(), FullByteSet());
  }, QStringLiteral("procedure MixdownPlaylist(iItems: IPlaylist; iOutputFilename: string; iFileFormat: TEncoderFileFormat; "
                    "iBitrate: integer; iStereoMode: TEncoderStereoMode)"));
  iScript->AddMethod(self, [instance](script::NativeCall& c) {
    TMixdownArgs a = Common(c);
    // Arguments 5 to 7 follow the five that Common has read.
    MixdownPlaylist(instance, a.Items, a.Filename, a.Format, a.Bitrate, a.Mode, static_cast<int>(c.Int(5)),
                    QString::fromStdString(c.String(6)), scripting::TApiConv<std::bitset<256>>::From(c, 7));
  }, QStringLiteral("procedure MixdownPlaylistEx(iItems: IPlaylist; iOutputFilename: string; iFileFormat: TEncoderFileFormat; "
                    "iBitrate: integer; iStereoMode: TEncoderStereoMode; iSampleRate: integer; iEncoderOptions: string; "
                    "iIncludedRegions: TSetOfByte)"));
}

}  // namespace velora
