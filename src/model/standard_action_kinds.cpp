/*
 * Turns the stored settings of an action into calls on a playlist's playback control, a serial
 * port or a remote controller. DoExecute is where a run enters; it reads the settings through the
 * locking getters, expands placeholders in file names, URLs and commands, and resolves the
 * addressed playlist anew on each run. File, stream and playlist insertions share
 * InsertIntoPlaylist, which fixes the order: open the update bracket, note whether playback runs,
 * insert, then step automation. Playlist files are loaded before the target is changed, so a
 * failed load leaves it as it was. Errors leave DoExecute as exceptions, and a container turns its
 * nested list's failure into one. The class and persistence descriptors are function statics,
 * built on first use and chained to the parent's.
 */
#include "model/standard_action_kinds.h"

#include <algorithm>
#include <cctype>

#include "application/factory.h"
#include "application/file_filters.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "application/serial_ports.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/persistent_storage.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/simple_items.h"

namespace velora {

// The class descriptor (identifier, category, description) and the persistence descriptor of a
// kind without stored fields of its own.
#define VELORA_DEFINE_ACTION_KIND(Class, Parent, ID, Category, Description)                            \
  const TClassInfo& Class::ClassInfo() {                                                               \
    static const TClassInfo info = TClassInfo::Make<Class, Parent>(                                    \
        {ClassIDAttribute(QStringLiteral(ID)), ClassCategoryAttribute(QStringLiteral(Category)),      \
         ClassDescriptionAttribute(QStringLiteral(Description))});                                    \
    return info;                                                                                       \
  }                                                                                                    \
  const TPersistentClass& Class::PersistentClass() {                                                   \
    static const TPersistentClass cls =                                                                \
        TPersistentClass::Declare<Class>(&Parent::PersistentClass(), [](TFieldTable<Class>&) {});      \
    return cls;                                                                                        \
  }

namespace {

// Gives null both for a null instance and for one that does not offer the services, so callers
// need a single check. The raw pointer adds no reference: it is usable only while something else,
// here the action, holds the instance.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// The bytes a serial data value stands for: "$" and hexadecimal pairs, "$$" and a literal rest,
// or the text itself in the legacy code page. `oddDigits` tells of a single trailing digit, which
// is not sent; `unfit` counts the characters the code page lacks (sent as "?").
QByteArray SerialBytes(const QString& data, bool& oddDigits, int& unfit) {
  oddDigits = false;
  unfit = 0;
  // Counted on the original text, before the conversion replaces the misfits; afterwards a
  // replaced character could not be told from a "?" the user typed.
  for (QChar c : data)
    if (!FitsLegacyCodePage(QString(c))) ++unfit;
  const QByteArray text = ToLegacyCodePage(data);
  if (!text.startsWith('$')) return text;
  const QByteArray rest = text.mid(1);
  // Only the first "$" is dropped: "$$AB" sends the three bytes "$AB", with no hexadecimal reading
  // of the rest.
  if (rest.startsWith('$')) return rest;
  QByteArray bytes;
  qsizetype i = 0;
  // Takes whole pairs only. "$0D0A" gives the bytes 13 and 10; "$0D0" gives 13 and stops with i =
  // 2 of 3 characters. A lone "$" gives no bytes and no odd digit.
  for (; i + 2 <= rest.size(); i += 2) {
    const QByteArray pair = rest.mid(i, 2);
    // Both characters are tested because toInt alone would also accept a sign or a leading blank,
    // such as "-1" or " 5". Separators are therefore refused: "$0D 0A" fails at the pair " 0". The
    // cast to unsigned char is needed because isxdigit is undefined for negative values, which
    // code page characters above 127 can be.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
      throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(FromLegacyCodePage(pair)));
    bytes.append(char(pair.toInt(nullptr, 16)));
  }
  oddDigits = i < rest.size();
  return bytes;
}

// After an insertion that is to be heard: automation fades to the next item when the playlist
// was playing, else it starts.
void StartOrFadeToNext(IPlaybackControl& control, bool wasPlaying) {
  if (wasPlaying)
    control.AutomationNext();
  else
    control.AutomationPlay();
}

}  // namespace

// A reported -1 becomes 0, while a valid index passes unchanged. TShufflePlaylistAction does not
// use this, since starting at 0 there would reorder the played entries too.
int InsertIndex(IPlaybackControl& control) { return std::max(0, control.GetNextIndex()); }

void InsertIntoPlaylist(IPlaybackControl& control, bool play, const std::function<void(int)>& insert) {
  // Declared first so that it is destroyed last, after the automation step below, and also when
  // `insert` throws.
  TUpdateScope bracket(control);
  // Read before the insertion so that the choice between fading and starting rests on the state
  // the user had. Without `play` the state is not asked for, as nothing uses it.
  const bool wasPlaying = play && control.IsPlaying();
  insert(InsertIndex(control));
  // Reached only when `insert` returned normally: a failed insertion starts or fades nothing.
  if (play) StartOrFadeToNext(control, wasPlaying);
}

// --- string actions ----------------------------------------------------------------------------

QString TBaseStringAction::GetDataCaption() { return Tr("Data"); }

// Shows the value as stored, with placeholders unexpanded, because a caption has no run and so no
// time offset to expand them for.
QString TBaseStringAction::GetCaption() {
  return FillS(Tr("%s (%s)"), {GetObjectClassDescription(), GetData()});
}

void TBaseStringAction::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TBaseAction::DoLoadFromXML(element);
  // The last element of that name counts; without one the value is empty.
  const QString name = GetDataXMLNodeName();
  // Collected in a local, so the field changes once, after the whole scan. The name comes from the
  // virtual GetDataXMLNodeName: a file kind looks for "Filename" and passes over a "Data" element.
  QString data;
  Ref<ISXMLNodeList> children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    if (child->IsElement() && child->GetNodeName() == name) data = child->GetNodeText();
  }
  fData = data;
}

void TBaseStringAction::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TBaseAction::DoSaveToXML(element, filter);
  // Must use the same virtual name as the two load methods, or a saved value would not be found
  // again. The filter reaches only the base class; the value is written whatever it says.
  element->AddChild(GetDataXMLNodeName(), fData);
}

void TBaseStringAction::DoLoad(const Ref<IPersistentObject>& tree) {
  TBaseAction::DoLoad(tree);
  Ref<IPersistentStorage> value = tree->FindValue(GetDataXMLNodeName());
  // A missing value and one of another type both load as empty text instead of failing; the type
  // is checked before AsString is used. The old value is replaced in either case.
  fData = value && value->GetType() == ptString ? value->AsString()->GetValue() : QString();
}

Ref<IPersistentObject> TBaseStringAction::DoSave(uint32_t filter) {
  Ref<IPersistentObject> tree = TBaseAction::DoSave(filter);
  // The value is added to the tree the base class built, so base fields and value end up side by
  // side in one object.
  tree->SetString(GetDataXMLNodeName(), fData);
  return tree;
}

void TBaseStringAction::DoAssign(TSerializableObject& source, bool copy) {
  // Needed because fData is in no field table. A derived kind with a further text field, such as
  // the port below, declares that field in its own table instead. A source that is not a string
  // action leaves the value unchanged.
  TBaseAction::DoAssign(source, copy);
  // The source is held by the assignment already; its value is read directly.
  if (auto* other = dynamic_cast<TBaseStringAction*>(&source)) fData = other->fData;
}

// --- serial port -------------------------------------------------------------------------------

const TClassInfo& TComPortAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TComPortAction, TBaseStringAction>(
      {ClassIDAttribute(QStringLiteral("ComPortSend")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Send data to serial port"))});
  return info;
}

const TPersistentClass& TComPortAction::PersistentClass() {
  // Only the port is listed here: the data value travels through the load, save and assign
  // overrides of TBaseStringAction. Listing it as well would store it twice.
  static const TPersistentClass cls = TPersistentClass::Declare<TComPortAction>(
      &TBaseStringAction::PersistentClass(),
      [](TFieldTable<TComPortAction>& f) { f.String(QStringLiteral("Port"), &TComPortAction::fPort); });
  return cls;
}

QString TComPortAction::GetCaption() {
  return FillS(Tr("%s (%s, %s)"), {GetObjectClassDescription(), GetPort(), GetData()});
}

void TComPortAction::DoExecute(int, int) {
  const QString data = GetData();
  // Ends before the port is looked up, so an action without data succeeds even when its port does
  // not exist.
  if (data.isEmpty()) return;
  bool oddDigits = false;
  int unfit = 0;
  // Malformed hexadecimal data throws here, before any warning is logged or the port is touched.
  const QByteArray bytes = SerialBytes(data, oddDigits, unfit);
  // Only a warning: the run goes on with "?" in place of those characters. Inside a hexadecimal
  // pair the "?" is no digit, so such data has already failed above.
  if (unfit > 0)
    LogToInstance(GetInstance(), lcWarning,
                  FillS(Tr("%s: %s characters have no place in the legacy code page and are sent as \"?\"."),
                        {GetCaption(), QString::number(unfit)}));
  if (oddDigits)
    LogToInstance(GetInstance(), lcWarning,
                  FillS(Tr("%s: the hexadecimal data has an odd number of digits; the last digit is not sent."),
                        {GetCaption()}));
  IInstanceServices* services = ServicesOf(GetInstance());
  Ref<ISerialPortManager> ports = services ? services->GetSerialPortManager() : nullptr;
  // Covers an instance without services as well as services without a port manager; both are
  // reported under the port's name.
  if (!ports) throw EMessage(FillS(Tr("Invalid serial port: %s"), {GetPort()}));
  Ref<IComPort> port = ports->GetPort(GetPort());
  // Data such as "$" or "$5" is not empty but yields no bytes. The port is still looked up for it,
  // yet nothing is sent.
  if (!bytes.isEmpty()) port->SendStr(bytes);
}

// --- command -----------------------------------------------------------------------------------

const TClassInfo& TExecuteCommandAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TExecuteCommandAction, TBaseAction>(
      {ClassIDAttribute(QStringLiteral("ExecuteCommand")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Execute command"))});
  return info;
}

const TPersistentClass& TExecuteCommandAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TExecuteCommandAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TExecuteCommandAction>& f) {
        f.String(QStringLiteral("Command"), &TExecuteCommandAction::fCommand);
      });
  return cls;
}

QString TExecuteCommandAction::GetCaption() {
  return FillS(Tr("%s (%s)"), {GetObjectClassDescription(), GetCommand()});
}

void TExecuteCommandAction::DoExecute(int, int iTimeOffset) {
  IInstanceServices* services = ServicesOf(GetInstance());
  Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
  // Checked before the command line is split, so a run without a controller fails even when the
  // line is empty.
  if (!remotes) throw EMessage(QStringLiteral("No remote controller."));
  // Each command is expanded just before it is sent, so with "A;B" the placeholders of B are
  // evaluated after A went out. An exception ends the loop; commands sent earlier are not taken
  // back.
  for (const QString& command : SplitCommands(GetCommand()))
    remotes->SendCommand(ExpandVariables(command, iTimeOffset, false));
}

// --- files -------------------------------------------------------------------------------------

QString TBaseFileAction::GetDataCaption() { return Tr("Filename"); }

// The label before the bar is translated, the pattern after it is not, since it is matched against
// file names.
QString TBaseFileAction::GetFilter() { return Tr("All files") + QStringLiteral("|*.*"); }

QString TFileAction::GetFilter() { return GetAudioFileFilter(GetInstance()); }

void TFileAction::InsertFileItem(int iDefaultPlaylist, int iTimeOffset, bool play) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // Made before the playlist is locked: the file's sidecar may ask the user about its actions.
  const QString filename = ExpandVariables(GetData(), iTimeOffset, false);
  // A failed import throws here, before the update bracket opens, so the playlist and its
  // automation stay untouched.
  Ref<IPlaylistItem> item = FactoryOf(GetInstance()).CreatePlaylistItemFromFile(filename, kAllFileImportTasks, nullptr);
  // Capturing by reference works because InsertIntoPlaylist calls the function before it returns
  // and does not keep it.
  InsertIntoPlaylist(*control, play, [&](int index) { control->Insert(index, item); });
}

// The macro adds no stored field: the file name is handled by TBaseStringAction under the
// "Filename" element, so a kind defined this way needs only its DoExecute.
VELORA_DEFINE_ACTION_KIND(TPlayFileAction, TFileAction, "PlayFile", "File", "Play file")
void TPlayFileAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  InsertFileItem(iDefaultPlaylist, iTimeOffset, true);
}

VELORA_DEFINE_ACTION_KIND(TInsertFileAction, TFileAction, "InsertFile", "File", "Insert file")
void TInsertFileAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  InsertFileItem(iDefaultPlaylist, iTimeOffset, false);
}

// --- playlists ---------------------------------------------------------------------------------

QString TBasePlaylistAction::GetFilter() { return GetPlaylistFileFilterSimple(GetInstance()); }

Ref<IPlaylist> TBasePlaylistAction::LoadPlaylist(int iTimeOffset) {
  return FactoryOf(GetInstance()).CreatePlaylistFromFile(ExpandVariables(GetData(), iTimeOffset, false));
}

VELORA_DEFINE_ACTION_KIND(TLoadPlaylistAction, TBasePlaylistAction, "LoadPlaylist", "Playlist", "Load playlist")
void TLoadPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  // Loaded before the target is resolved and assigned, so an unreadable file does not replace the
  // current list.
  Ref<IPlaylist> playlist = LoadPlaylist(iTimeOffset);
  ResolvePlaybackControl(iDefaultPlaylist)->Assign(playlist);
}

VELORA_DEFINE_ACTION_KIND(TLoadAndPlayPlaylistAction, TBasePlaylistAction, "LoadAndPlayPlaylist", "Playlist",
                          "Load and play playlist")
void TLoadAndPlayPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // Has to be read before Assign, which replaces the list and may change the playing state. It
  // decides whether automation fades into the new list or starts it.
  const bool wasPlaying = control->IsPlaying();
  // The argument is evaluated before Assign is entered: if loading throws, the old list stays and
  // the automation step is not reached.
  control->Assign(LoadPlaylist(iTimeOffset));
  StartOrFadeToNext(*control, wasPlaying);
}

VELORA_DEFINE_ACTION_KIND(TInsertPlaylistAction, TBasePlaylistAction, "InsertPlaylist", "Playlist", "Insert playlist")
void TInsertPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = LoadPlaylist(iTimeOffset);
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // The whole list goes in with one call at one index, so no position has to be counted up between
  // items. With `play` false the automation is left alone.
  InsertIntoPlaylist(*control, false, [&](int index) { control->InsertList(index, playlist, true); });
}

VELORA_DEFINE_ACTION_KIND(TInsertAndPlayPlaylistAction, TBasePlaylistAction, "InsertAndPlayPlaylist", "Playlist",
                          "Insert and play playlist")
void TInsertAndPlayPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = LoadPlaylist(iTimeOffset);
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // Differs from the plain insertion only in `play`: after the list is in, automation fades to the
  // next item or starts.
  InsertIntoPlaylist(*control, true, [&](int index) { control->InsertList(index, playlist, true); });
}

VELORA_DEFINE_ACTION_KIND(TAppendPlaylistAction, TBasePlaylistAction, "AppendPlaylist", "Playlist", "Append playlist")
void TAppendPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  Ref<IPlaylist> playlist = LoadPlaylist(iTimeOffset);
  // Needs no insert index and takes no automation step, so InsertIntoPlaylist is not used.
  ResolvePlaybackControl(iDefaultPlaylist)->Append(playlist, true);
}

VELORA_DEFINE_ACTION_KIND(TShufflePlaylistAction, TBasePlaylistAction, "ShufflePlaylist", "Playlist",
                          "Shuffle playlist")
void TShufflePlaylistAction::DoExecute(int iDefaultPlaylist, int) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  TUpdateScope bracket(*control);
  // A playout that knows no next item (its next player holds an item no longer listed) reports
  // -1; shuffling from there would move entries that were already played, and a negative start
  // reaches before the list. The played entries at the top stay where they are instead.
  int start = control->GetNextIndex();
  // With three played entries and a reported -1 the shuffle starts at 3, leaving entries 0 to 2 in
  // place. A reported 0 is valid and is kept.
  if (start < 0) start = control->GetHistoryCount();
  control->ShuffleFrom(start);
}

// --- automation --------------------------------------------------------------------------------

VELORA_DEFINE_ACTION_KIND(TAutomationOnAction, TBaseAutomationAction, "AutomationOn", "Automation",
                          "Enable automation")
void TAutomationOnAction::DoExecute(int iDefaultPlaylist, int) {
  // The five automation kinds ignore the time offset, as they have no text to expand, and each
  // makes a single call on the resolved control.
  ResolvePlaybackControl(iDefaultPlaylist)->SetAutomation(true);
}

VELORA_DEFINE_ACTION_KIND(TAutomationOffAction, TBaseAutomationAction, "AutomationOff", "Automation",
                          "Disable automation")
void TAutomationOffAction::DoExecute(int iDefaultPlaylist, int) {
  ResolvePlaybackControl(iDefaultPlaylist)->SetAutomation(false);
}

VELORA_DEFINE_ACTION_KIND(TAutomationPlayAction, TBaseAutomationAction, "AutomationPlay", "Automation",
                          "Start automation playback")
void TAutomationPlayAction::DoExecute(int iDefaultPlaylist, int) {
  // Starts without asking whether playback already runs, unlike StartOrFadeToNext, which picks
  // between this call and AutomationNext by the playing state.
  ResolvePlaybackControl(iDefaultPlaylist)->AutomationPlay();
}

VELORA_DEFINE_ACTION_KIND(TAutomationNextAction, TBaseAutomationAction, "AutomationNext", "Automation",
                          "Fade to next item")
void TAutomationNextAction::DoExecute(int iDefaultPlaylist, int) {
  ResolvePlaybackControl(iDefaultPlaylist)->AutomationNext();
}

VELORA_DEFINE_ACTION_KIND(TAutomationStopAction, TBaseAutomationAction, "AutomationStop", "Automation",
                          "Stop automation playback")
void TAutomationStopAction::DoExecute(int iDefaultPlaylist, int) {
  ResolvePlaybackControl(iDefaultPlaylist)->AutomationStop();
}

// --- containers --------------------------------------------------------------------------------

TActionListAction::TActionListAction(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TBaseAction(std::move(instance), std::move(sharedLock)), fActionList(NewActionList(GetInstance())) {}

const TClassInfo& TActionListAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TActionListAction, TBaseAction>(
      {ClassIDAttribute(QStringLiteral("ActionContainer")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Work an action list"))});
  return info;
}

const TPersistentClass& TActionListAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TActionListAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TActionListAction>& f) {
        // Registers the nested list as an object field, so it is stored inside the container.
        // TEmergencyActionListAction gets it through the parent descriptor.
        f.Object(QStringLiteral("Actions"), &TActionListAction::fActionList, true);
      });
  return cls;
}

void TActionListAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  // Offsets add up through nested containers: a run at -10 through a container with offset 3 hands
  // -7 to its list, and a further container inside adds its own to that.
  const int offset = iTimeOffset + GetTimeOffset();
  auto* list = dynamic_cast<TActionList*>(fActionList.get());
  // A list of another class offers only Execute, which returns no result here; the container then
  // fails only if that call throws.
  if (!list) {
    fActionList->Execute(iDefaultPlaylist, offset);
    return;
  }
  // ExecuteChecked returns only after the nested list has finished, so the throw comes after its
  // remaining work. The optional, not the text, marks the failure: an empty message still counts
  // as one.
  if (std::optional<QString> error = list->ExecuteChecked(iDefaultPlaylist, offset)) throw EMessage(*error);
}

// Brings no DoExecute of its own: it runs as its parent does, and only the IEmergencyAction
// interface sets it apart for the list that holds it.
VELORA_DEFINE_ACTION_KIND(TEmergencyActionListAction, TActionListAction, "EmergencyActionContainer",
                          "Miscellaneous", "Emergency actions")

VELORA_DEFINE_ACTION_KIND(TDummyAction, TBaseAction, "DummyAction", "Miscellaneous", "No action")

// --- streams -----------------------------------------------------------------------------------

const TPersistentClass& TBaseURLAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseURLAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseURLAction>& f) {
        // These two fields reach the concrete stream kinds through the chain of parent
        // descriptors, which is why those kinds can use the macro with an empty table.
        f.String(QStringLiteral("URL"), &TBaseURLAction::fURL);
        f.String(QStringLiteral("ItemTitle"), &TBaseURLAction::fItemTitle);
      });
  return cls;
}

const TPersistentClass& TBaseStreamAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseStreamAction>(
      &TBaseURLAction::PersistentClass(), [](TFieldTable<TBaseStreamAction>& f) {
        // The 0 equals the field's initial value, which CreateStreamItem reads as endless.
        f.TimeValue(QStringLiteral("Duration"), &TBaseStreamAction::fDuration, 0);
      });
  return cls;
}

QString TBaseStreamAction::GetCaption() {
  QString title = GetItemTitle();
  if (title.isEmpty()) title = GetURL();
  return FillS(Tr("%s (%s)"), {GetObjectClassDescription(), title});
}

Ref<IStreamPlaylistItem> TBaseStreamAction::CreateStreamItem(int iTimeOffset) {
  // Read once into a local, so the test and SetDuration see the same value even if the setting is
  // changed in between.
  const TTimeValue duration = GetDuration();
  Ref<IStreamPlaylistItem> item;
  if (duration != 0) {
    item = FactoryOf(GetInstance()).CreateStreamPlaylistItem();
    item->SetDuration(duration);
  } else {
    // The endless item gets no duration set. Both branches meet below, where URL and title are
    // filled in alike.
    item = CreateObject<TInfiniteStreamPlaylistItem>(GetInstance());
  }
  // Only the URL is expanded; placeholders in the title stay as typed.
  item->SetURL(ExpandVariables(GetURL(), iTimeOffset, false));
  item->SetTitle(GetItemTitle());
  return item;
}

void TBaseStreamAction::InsertStreamItem(int iDefaultPlaylist, int iTimeOffset, bool play) {
  Ref<IPlaybackControl> control = ResolvePlaybackControl(iDefaultPlaylist);
  // The item is built inside the update bracket, unlike a file item, whose import may wait for the
  // user. If building it throws, nothing is inserted and no automation step follows.
  InsertIntoPlaylist(*control, play, [&](int index) { control->Insert(index, CreateStreamItem(iTimeOffset)); });
}

VELORA_DEFINE_ACTION_KIND(TPlayStreamAction, TBaseStreamAction, "PlayStream", "Stream", "Play stream")
void TPlayStreamAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  InsertStreamItem(iDefaultPlaylist, iTimeOffset, true);
}

VELORA_DEFINE_ACTION_KIND(TInsertStreamAction, TBaseStreamAction, "InsertStream", "Stream", "Insert stream")
void TInsertStreamAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  InsertStreamItem(iDefaultPlaylist, iTimeOffset, false);
}

}  // namespace velora
