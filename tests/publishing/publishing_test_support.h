// A playout instance on the no-audio output rendered offline with the publishing module and the
// log interfaces written to "logging.ini" before it starts: items are ramps of a few seconds that
// play in automation, so every report comes from a real play through the logger's thread.
#pragma once

#include <QFile>
#include <QStringList>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "framework/core_test_support.h"
#include "playout/playout_instance_test_support.h"
#include "publishing/log_interface.h"
#include "publishing/publishing_module.h"

namespace velora::test {

inline const TModuleClassList& PublishingClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPublishingModule::ModuleClass(), &TPlayoutModule::ModuleClass(),
                                        &TPlaylistModule::ModuleClass()};
  return classes;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TStation {
public:
  ~TStation() {
    if (pc) {
      pc->SetAutomation(false);
      TPlayoutStart::Settle();
    }
    pc.reset();
  }
  // A key of log interface `index` in "logging.ini".
  void Interface(int index, const QString& key, const QString& value) {
    s.env.WriteSetting(ccLogging, QStringLiteral("LogInterface%1").arg(index), key, value);
  }
  void Start() {
    s.Setting(QStringLiteral("Playlist0"), QStringLiteral("MaxHistoryCount"), QStringLiteral("50"));
    s.Start(PublishingClasses());
    pc = s.Control(0);
    Services().SetOnAir(true);
    TPlayoutStart::Settle();
  }
  IInstanceServices& Services() { return *std::dynamic_pointer_cast<IInstanceServices>(s.env.instance); }
  Ref<TBaseLogInterface> Log(int index) {
    return std::dynamic_pointer_cast<TBaseLogInterface>(s.playout->GetLogger()->GetLogInterfaces()->GetItem(index));
  }
  // A ramp item of that length with that title (and artist, and type).
  Ref<TFilePlaylistItem> Item(const QString& title, double seconds, const QString& artist = QString(),
                              TPlaylistItemType type = pitMusic) {
    auto item = CreateObject<TFilePlaylistItem>(s.env.instance);
    item->SetFilename(QString::fromStdString(MakeRamp(s.env.TempFile(std::to_string(++files_) + ".wav"), seconds)));
    item->SetTitle(title);
    item->SetArtist(artist);
    item->SetDuration(seconds);
    item->SetItemType(type);
    return item;
  }
  void Add(const Ref<IPlaylistItem>& item) {
    pc->Add(item);
    TPlayoutStart::Settle();
  }
  void Play() {
    pc->SetAutomation(true);
    pc->AutomationPlay();
    TPlayoutStart::Settle();
  }
  void Render(double seconds) {
    RenderFrames(s.env, Frames(seconds));
    TPlayoutStart::Settle();
    // Every report handed to the logger has reached the interfaces.
    s.env.LogLines();
  }
  QString Path(const QString& name) const { return s.Root() + name; }

  TPlayoutStart s;
  Ref<TPlaybackControl> pc;

private:
  int files_ = 0;
};

// A File interface 0 writing to `file` with the given formats.
inline void FileInterface(TStation& st, const QString& file, const QString& start, const QString& stop) {
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("File"));
  st.Interface(0, QStringLiteral("Filename"), file);
  st.Interface(0, QStringLiteral("StartFormat"), start);
  st.Interface(0, QStringLiteral("StopFormat"), stop);
}

}  // namespace velora::test
