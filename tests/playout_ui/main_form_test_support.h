// The main form over a real playout instance on the no-audio output: settings are written first,
// then the engine starts and the automatic form is made, shown and, at the end, destroyed before
// the instance goes (its destruction runs the shutdown while the instance is alive).
#pragma once

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <mutex>

#include "application/standard_actions.h"
#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "exchange/exchange_module.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/work_in_flight.h"
#include "gui/tool_window.h"
#include "gui/gui_test_support.h"
#include "model/action_list.h"
#include "model/standard_action_kinds.h"
#include "playout/playout_instance_test_support.h"
#include "playout_ui/main/auto_main_form.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/players/player_form.h"

namespace velora::test {

// Every message posted so far has been handled, the form's own (GUI-thread) queue included.
inline void Settle() {
  ASSERT_TRUE(WaitForNoWorkInFlight(kHangLimit, [] { QApplication::processEvents(QEventLoop::AllEvents, 5); }));
}

// The playout role's modules with the playlist file formats (default playlists are native files).
inline const TModuleClassList& FormClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass()};
  return classes;
}
inline const TModuleClassList& FormClassesWithCartwall() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  return classes;
}

// With the core GUI module: the item properties dialog and its pages.
inline const TModuleClassList& EditingClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(),          &TBassAudioModule::ModuleClass(),
      &TPlayoutModule::ModuleClass(),       &TPlaylistModule::ModuleClass(),
      &TPlaylistFilesModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  return classes;
}

// The one open item properties dialog; nullptr when none or several are open.
inline TEditPlaylistItemForm* OnlyItemDialog() {
  const auto& open = OpenEditPlaylistItemForms();
  return open.size() == 1 ? open.front().data() : nullptr;
}

// The children of a kind (the window classes carry no meta-object of their own, so qobject_cast
// cannot tell them apart).
template <class W>
QList<W*> ChildrenOf(QObject* parent) {
  QList<W*> found;
  for (QObject* child : parent->findChildren<QObject*>())
    if (auto* w = dynamic_cast<W*>(child)) found << w;
  return found;
}

class TFormStart {
 public:
  explicit TFormStart(int playlists = 1) {
    Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QString::number(playlists));
  }
  ~TFormStart() { Destroy(); }

  // Category "main" of the installation.
  void Setting(const QString& section, const QString& key, const QString& value) { s.Setting(section, key, value); }
  void Write(const QString& category, const QString& section, const QString& key, const QString& value) {
    s.env.WriteSetting(category, section, key, value);
  }
  // A window of fixed size, not maximised, so that layouts can be measured.
  void FixedPlacement(int width = 1000, int height = 700) {
    const QString pos = QStringLiteral("position");
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Left"), QStringLiteral("0"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Top"), QStringLiteral("0"));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Width"), QString::number(width));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Height"), QString::number(height));
    Write(pos, QStringLiteral("MainWindow"), QStringLiteral("Maximized"), QStringLiteral("off"));
  }
  void StartEngine(const TModuleClassList& classes = FormClasses()) { s.Start(classes); }
  // Makes the form (the engine first, when not yet started).
  TAutoMainForm& Make(const TModuleClassList& classes = FormClasses()) {
    if (!s.playout) StartEngine(classes);
    form = std::make_unique<TAutoMainForm>(std::dynamic_pointer_cast<IPlayoutInstance>(s.env.instance));
    form->OnFirstShowDone = [this] { firstShowDone = true; };
    return *form;
  }
  TAutoMainForm& Show(const TModuleClassList& classes = FormClasses()) {
    if (!form) Make(classes);
    form->show();
    EXPECT_TRUE(RunEventsUntil([&] { return firstShowDone; }));
    QApplication::processEvents();
    return *form;
  }
  void Destroy() {
    if (!form) return;
    form.reset();
    Settle();
  }
  IInstanceServices& Services() { return *std::dynamic_pointer_cast<IInstanceServices>(s.env.instance); }
  QString ConfigFolder() const { return s.env.ConfigFolder(); }

  // A standard action list that sends one text command.
  void CommandList(TStandardActionList list, const QString& command) {
    QDir().mkpath(ConfigFolder());
    auto actions = std::dynamic_pointer_cast<IActionList>(s.env.instance->GetFactory()->CreateActionList());
    auto action = CreateObject<TExecuteCommandAction>(s.env.instance);
    action->SetCommand(command);
    actions->Add(action);
    SaveStandardActionList(s.env.instance, list, actions);
  }

  TPlayoutStart s;
  std::unique_ptr<TAutoMainForm> form;
  bool firstShowDone = false;
};

// The broadcasts of some message types in the order they arrived, with sender and first value.
class TBroadcasts {
 public:
  TBroadcasts(IInstanceData& instance, const QStringList& types)
      : queue_(*instance.GetMessageDispatcher(), QStringLiteral("TBroadcasts")) {
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& m) {
          std::lock_guard lock(mutex_);
          seen_ << QStringLiteral("%1 %2").arg(m->GetMessageType(),
                                               m->GetDataCount() > 0 ? m->GetData(0).toString() : QString());
          senders_.push_back(m->GetSender());
        },
        {});
    for (const QString& type : types) queue_.SubscribeToMessage(type);
  }
  QStringList Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<TObjectID> Senders() {
    std::lock_guard lock(mutex_);
    return senders_;
  }

 private:
  std::mutex mutex_;
  QStringList seen_;
  std::vector<TObjectID> senders_;
  TThreadMessageQueue queue_;
};

inline void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// A tool window of the tests with a fixed preferred height (class ID "Block" + the height).
template <int Height>
class TBlock : public TBaseToolWindowForm {
 public:
  TBlock(QWidget* owner, Ref<IInstanceData> instance) : TBaseToolWindowForm(owner, std::move(instance), ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TBlock<Height>, TBaseToolWindowForm>(
        {ClassIDAttribute(QStringLiteral("Block%1").arg(Height)), ClassDescriptionAttribute("Block")});
    return info;
  }
  int GetPreferredHeight() const override { return Height; }
};

template <int Height>
void RegisterBlock(TFormStart& f) {
  FactoryOf(f.s.env.instance)
      .RegisterClass(QString::fromLatin1(IToolWindow::IID), CreateToolWindowAdapter<TBlock<Height>>(), 0);
}

// Tool window `index` of the configuration ("ScreenObject" + index).
inline void ScreenObject(TFormStart& f, int index, const QString& type, const QString& position, bool enabled = true) {
  const QString section = QStringLiteral("ScreenObject%1").arg(index);
  f.Write(ccScreenObjects, section, QStringLiteral("Type"), type);
  f.Write(ccScreenObjects, section, QStringLiteral("Position"), position);
  f.Write(ccScreenObjects, section, QStringLiteral("Enabled"), enabled ? QStringLiteral("on") : QStringLiteral("off"));
}

// The captions of a menu's entries in order ("-" for a separator), hidden ones left out.
inline QStringList MenuCaptions(QMenu* menu) {
  QStringList captions;
  for (QAction* action : menu->actions())
    if (action->isVisible()) captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

// Drags the slider's handle with the left button until its centre is at `to` (slider coordinates;
// beyond the groove the handle stops at the end), in small steps as a hand moves it.
inline void DragSliderHandle(QSlider* slider, QPoint to) {
  // The slider's own description of itself, as it paints and hit-tests the handle.
  struct TSliderOption : QSlider {
    static QStyleOptionSlider Of(const QSlider* slider) {
      QStyleOptionSlider option;
      static_cast<const TSliderOption*>(slider)->initStyleOption(&option);
      return option;
    }
  };
  const QStyleOptionSlider option = TSliderOption::Of(slider);
  const QPoint from =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
  // A button an earlier test pressed and never released would still count as held, and a slider
  // takes no press while another button is down: it is let go first.
  for (Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
    if (QTestPrivate::qtestMouseButtons.testFlag(held)) QTest::mouseRelease(slider, held, {}, from);
  QTest::mousePress(slider, Qt::LeftButton, {}, from);
  QWidget* modal = QApplication::activeModalWidget();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_TRUE(slider->isSliderDown())
      << "the press at " << from.x() << "," << from.y() << " missed the handle of a " << slider->width() << "x"
      << slider->height() << " slider; modal " << (modal ? modal->metaObject()->className() : "none") << ", popup "
      << (popup ? popup->metaObject()->className() : "none") << ", enabled " << slider->isEnabled();
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) QTest::mouseMove(slider, from + (to - from) * i / kSteps);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
}

}  // namespace velora::test
