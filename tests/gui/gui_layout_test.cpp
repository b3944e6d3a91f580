// Window positions, tree column layouts and controls bound to persistent fields.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "framework/core_test_support.h"
#include "framework/serializable_object.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "model/item_types.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

// A view over a three-column model with no rows, enough to give the header three sections to size,
// hide and move. Stretching of the last section is turned off, because otherwise column 2 would
// fill the free space and its width would not be the one set. The model is declared before the
// view, so the view is destroyed first and does not outlive the model it shows.
struct Tree {
  Tree() {
    model.setColumnCount(3);
    model.setHorizontalHeaderLabels({"A", "B", "C"});
    view.setModel(&model);
    view.header()->setStretchLastSection(false);
  }
  QHeaderView* header() { return view.header(); }
  QStandardItemModel model;
  QTreeView view;
};

}  // namespace

TEST(TreeColumnState, StoredWidthsHideZeroColumnsAndIgnoreEntriesBeyondTheColumns) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  Tree tree;
  // Nothing is stored under this section yet, so the call reports false.
  EXPECT_FALSE(RestoreTreeColumnState(config, ccGUI, "Tree", tree.header(), "Pfx"));

  // Four widths for three columns: 120 and 80 go to columns 0 and 2, the 0 hides column 1, and the
  // surplus 55 has no column to go to.
  config.WriteString(ccGUI, "Tree", "PfxColumnWidths", "120,0,80,55");
  config.WriteString(ccGUI, "Tree", "PfxColumnOrder", "2,x,0");
  ASSERT_TRUE(RestoreTreeColumnState(config, ccGUI, "Tree", tree.header(), "Pfx"));
  EXPECT_FALSE(tree.header()->isSectionHidden(0));
  EXPECT_TRUE(tree.header()->isSectionHidden(1));
  EXPECT_FALSE(tree.header()->isSectionHidden(2));
  EXPECT_EQ(tree.header()->sectionSize(0), 120);
  EXPECT_EQ(tree.header()->sectionSize(2), 80);
  // The fourth width must not have added a section.
  EXPECT_EQ(tree.header()->count(), 3);
  // Column 2 first; "x" is skipped; column 0 at position 2.
  EXPECT_EQ(tree.header()->logicalIndex(0), 2);
  EXPECT_EQ(tree.header()->visualIndex(0), 2);

  // Without a sort indicator the sort keys are neither written nor read.
  SaveTreeColumnState(config, ccGUI, "Copy", tree.header(), "");
  // The hidden column is written as width 0, the same value that hides it on restoring, so hidden
  // state needs no key of its own.
  EXPECT_EQ(config.ReadString(ccGUI, "Copy", "ColumnWidths", ""), "120,0,80");
  EXPECT_EQ(config.ReadString(ccGUI, "Copy", "ColumnOrder", "2,1,0"), "2,1,0");
  // Getting back the fallback "none" shows that the key was not written.
  EXPECT_EQ(config.ReadString(ccGUI, "Copy", "SortColumn", "none"), "none");

  Tree sorted;
  // The sort keys take part only while the indicator is shown, so it is switched on before saving
  // here and before restoring into the second tree below.
  sorted.header()->setSortIndicatorShown(true);
  sorted.header()->setSortIndicator(1, Qt::AscendingOrder);
  SaveTreeColumnState(config, ccGUI, "Sorted", sorted.header(), "");
  EXPECT_EQ(config.ReadString(ccGUI, "Sorted", "SortDirection", ""), "Ascending");
  // A fresh tree, so the sort section and direction checked below cannot be left over from the
  // tree that was saved.
  Tree again;
  again.header()->setSortIndicatorShown(true);
  ASSERT_TRUE(RestoreTreeColumnState(config, ccGUI, "Sorted", again.header(), ""));
  EXPECT_EQ(again.header()->sortIndicatorSection(), 1);
  EXPECT_EQ(again.header()->sortIndicatorOrder(), Qt::AscendingOrder);

  // With an empty prefix the reset leaves nothing behind: the section itself is gone, not just
  // emptied of its column keys.
  ResetTreeColumnState(config, ccGUI, "Sorted", "");
  EXPECT_FALSE(config.SectionExists(ccGUI, "Sorted"));
}

// A placement saved at 100 % on a large screen comes back at 200 % on a screen of half the logical
// size: it is shrunk to the free area and moved inside, so that no part of the window is lost.
TEST(FormPosition, AStoredPlacementLargerThanTheScreenOrPastItsEdgeIsBroughtInside) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  struct TCase {
    const char* name;
    QRect stored;
  };
  // Each rectangle still overlaps the free area, unlike the one off every screen in a later test,
  // which is ignored. With a free area of 800 x 600 at 0,0, the second starts at 699,539 and runs
  // past both edges, and the third starts at -250,-150 and leaves only a 50 x 50 corner visible.
  const TCase cases[] = {
      {"LargerThanTheScreen",
       QRect(free.left() + 100, free.top() + 50, free.width() * 2, free.height() * 2)},
      {"PastTheRightAndBottomEdge", QRect(free.right() - 100, free.bottom() - 60, 300, 200)},
      {"AboveAndLeftOfTheScreen", QRect(free.left() - 250, free.top() - 150, 300, 200)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as the configuration section, so the cases do not read each other's
    // placement.
    config.WriteInteger(ccPosition, c.name, "Left", c.stored.left());
    config.WriteInteger(ccPosition, c.name, "Top", c.stored.top());
    config.WriteInteger(ccPosition, c.name, "Width", c.stored.width());
    config.WriteInteger(ccPosition, c.name, "Height", c.stored.height());
    QWidget form;
    RestoreFormPosition(config, c.name, &form, false);
    const QRect placed = form.geometry();
    EXPECT_TRUE(free.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    // A window that fits is only moved, never resized. Testing the width is enough, because the
    // one case that is too wide is also too high.
    if (c.stored.width() <= free.width()) { EXPECT_EQ(form.size(), c.stored.size()); }
  }
}

// A window whose contents ask for more than the screen (laid out at another scale) still gets a
// stored placement no larger than the screen; a stored size that fits is kept as it is.
TEST(FormPosition, TheWindowsLeastSizeDoesNotCarryARestoredPlacementPastTheScreen) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  struct TCase {
    const char* name;
    QSize least;
    QSize stored;
    // Which size must win: one cut down to the screen, the window's own minimum, or the stored
    // one.
    enum { kWithinTheScreen, kTheLeastSize, kTheStoredSize } expected;
  };
  // In the second case the stored 200 x 150 is below the 300 x 200 the contents need, so the
  // window takes its minimum. In the third, 320 x 240 leaves room for contents of 100 x 80 and is
  // kept.
  const TCase cases[] = {
      {"LeastLargerThanTheScreen", free.size() * 2, free.size() * 2, TCase::kWithinTheScreen},
      {"LeastLargerThanTheStoredSize", QSize(300, 200), QSize(200, 150), TCase::kTheLeastSize},
      {"StoredSizeFits", QSize(100, 80), QSize(320, 240), TCase::kTheStoredSize},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    config.WriteInteger(ccPosition, c.name, "Left", free.left() + 10);
    config.WriteInteger(ccPosition, c.name, "Top", free.top() + 10);
    config.WriteInteger(ccPosition, c.name, "Width", c.stored.width());
    config.WriteInteger(ccPosition, c.name, "Height", c.stored.height());
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* content = new QWidget(&form);
    // The minimum is set on the content, not on the form. The layout passes it up to the form, as
    // happens with real windows whose controls need the space.
    content->setMinimumSize(c.least);
    layout->addWidget(content);
    RestoreFormPosition(config, c.name, &form, false);
    const QRect placed = form.geometry();
    EXPECT_TRUE(free.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    // Compared with the form's hint and not with the content's size, since the layout adds its
    // margins around the content.
    if (c.expected == TCase::kTheLeastSize) { EXPECT_EQ(placed.size(), form.minimumSizeHint()); }
    if (c.expected == TCase::kTheStoredSize) { EXPECT_EQ(placed.size(), c.stored); }
  }
}

TEST(FormPosition, ARectangleOffEveryScreenIsIgnoredButMaximizedStillApplies) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  QWidget form;
  // The position and size set here are the ones the save must record. Top, width and height are
  // later read back unchanged.
  form.setGeometry(10, 20, 300, 200);
  form.show();
  SaveFormPosition(config, "Main", &form);
  EXPECT_EQ(config.ReadInteger(ccPosition, "Main", "Width", 0), 300);
  // The fallback is true, so reading false shows that the state was written explicitly.
  EXPECT_FALSE(config.ReadOnOff(ccPosition, "Main", "Maximized", true));

  // Only the left edge is changed; the other three values stay as saved, giving 30,20 with size
  // 300 x 200 on restoring.
  config.WriteInteger(ccPosition, "Main", "Left", 30);
  QWidget restored;
  restored.setGeometry(0, 0, 100, 100);
  RestoreFormPosition(config, "Main", &restored, false);
  EXPECT_EQ(restored.geometry(), QRect(30, 20, 300, 200));

  // A point far outside any screen, with no width or height stored. The rectangle is dropped while
  // the maximized flag beside it is still honoured.
  config.WriteInteger(ccPosition, "Gone", "Left", 50000);
  config.WriteInteger(ccPosition, "Gone", "Top", 50000);
  config.WriteOnOff(ccPosition, "Gone", "Maximized", true);
  QWidget gone;
  gone.setGeometry(5, 6, 120, 130);
  gone.show();
  RestoreFormPosition(config, "Gone", &gone, false);
  // The position is checked straight after the restore. The maximized state is waited for instead,
  // since a window system may report it only through later events.
  EXPECT_EQ(gone.geometry().topLeft(), QPoint(5, 6));
  EXPECT_TRUE(test::RunEventsUntil([&] { return gone.isMaximized(); }));

  TFormPlacement placement;
  // The false result does not mean failure: the placement is filled in and marked valid all the
  // same.
  EXPECT_FALSE(GetFormPlacement(&restored, placement));
  EXPECT_TRUE(placement.Valid);
  QWidget copy;
  SetFormPlacement(&copy, TFormPlacement{});  // invalid: nothing
  // Shows that the copy still differs, so the match after the next call is the work of the valid
  // placement.
  EXPECT_NE(copy.geometry(), restored.geometry());
  SetFormPlacement(&copy, placement);
  EXPECT_EQ(copy.geometry(), restored.geometry());
}

namespace {

// An object with string, integer and boolean fields, as the target for the linked controls.
// Controls find a field by the name registered for it, not by the C++ member.
class TLinked : public TSerializableObject {
 public:
  using TSerializableObject::TSerializableObject;
  // The field table is a function-local static, built on the first call and shared by all
  // instances. It builds on the table of the base class, and the names given here must match those
  // used in the links.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TLinked>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TLinked>& f) {
          f.String("Title", &TLinked::title);
          f.String("Server", &TLinked::server);
          f.Integer("Mode", &TLinked::mode);
          f.Boolean("Active", &TLinked::active);
          f.Integer("Count", &TLinked::count);
          f.String("Genre", &TLinked::genre);
        });
    return cls;
  }
  // Lets code that holds only a base reference reach the fields of this class.
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString title, server, genre;
  int32_t mode = 0, count = 0;
  bool active = false;
};

}  // namespace

// Loads object values into the controls, edits the controls, then saves them back. Each edit
// differs from the loaded value, so a field that was not written would be noticed.
TEST(LinkedControls, ControlsFollowTheirFieldsBothWays) {
  auto object = CreateObject<TLinked>(test::NewTestInstance());
  object->title = "Morning";
  object->server = "default";
  object->mode = 2;
  object->active = true;
  object->count = 7;
  object->genre = "Jazz";

  QWidget form;
  auto* title = new QLineEdit(&form);
  auto* server = new QLineEdit(&form);
  auto* mode = new QComboBox(&form);
  mode->addItems({"a", "b", "c"});
  auto* genre = new QComboBox(&form);
  genre->setEditable(true);
  auto* active = new QCheckBox(&form);
  auto* count = new QSpinBox(&form);
  auto* group = new QGroupBox(&form);
  auto* layout = new QVBoxLayout(group);
  // The order of creation gives each radio button its value: the button at index 2 stands for Mode
  // 2.
  for (int i = 0; i < 3; ++i) layout->addWidget(new QRadioButton(QString::number(i), group));
  // The combo box and the group box are both linked to "Mode". The extra arguments for "Server"
  // name the text that is shown as an empty edit.
  const std::vector<TLinkedControl> links = {
      {title, "Title"},  {server, "Server", true, "default"}, {mode, "Mode"}, {genre, "Genre"},
      {active, "Active"}, {count, "Count"}, {group, "Mode"}};
  LoadLinkedControls(links, *object);
  EXPECT_EQ(title->text(), "Morning");
  EXPECT_EQ(server->text(), "");  // the default shows as empty
  EXPECT_EQ(mode->currentIndex(), 2);
  EXPECT_EQ(genre->currentText(), "Jazz");
  EXPECT_TRUE(active->isChecked());
  EXPECT_EQ(count->value(), 7);
  EXPECT_TRUE(group->findChildren<QRadioButton*>()[2]->isChecked());

  title->setText("Evening");
  mode->setCurrentIndex(1);  // a drop-down list stores its index
  genre->setEditText("Blues");  // an editable one its text
  active->setChecked(false);
  count->setValue(3);
  // Checking this button also unchecks the one for 2, because radio buttons with the same parent
  // exclude each other.
  group->findChildren<QRadioButton*>()[1]->setChecked(true);
  // The last link, the group box, is left out so that Mode can come only from the combo box.
  SaveLinkedControls(std::vector<TLinkedControl>(links.begin(), links.end() - 1), *object);
  EXPECT_EQ(object->title, "Evening");
  EXPECT_EQ(object->server, "default");  // an empty edit stores the default
  EXPECT_EQ(object->mode, 1);
  EXPECT_EQ(object->genre, "Blues");
  EXPECT_FALSE(object->active);
  EXPECT_EQ(object->count, 3);
  // Mode is put back to 0 first, so the 1 found afterwards must have been written by the group box
  // alone.
  object->mode = 0;
  SaveLinkedControls({links.back()}, *object);
  EXPECT_EQ(object->mode, 1);

  QSlider slider;
  // A control class with no binding must be refused in both directions, with an error naming the
  // class.
  for (bool load : {true, false}) {
    try {
      if (load) LoadLinkedControls({{&slider, "Count"}}, *object);
      else SaveLinkedControls({{&slider, "Count"}}, *object);
      // Reached only if the call returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Cannot use LinkTo with QSlider");
    }
  }
}

TEST(GuiLists, ZOrderTimeFormatsCustomColorsAndBrowserWords) {
  QWidget parent;
  auto* a = new QWidget(&parent);
  auto* b = new QWidget(&parent);
  auto* c = new QWidget(&parent);
  // The numbers decide the stacking and the null entry is skipped. c and b share 1 and keep their
  // order in the list, and a with 5 ends on top, giving c, b, a. The children were created as a,
  // b, c, so the expected order cannot arise by itself.
  ApplyZOrder({{c, 1}, {nullptr, 0}, {a, 5}, {b, 1}});
  // Children are stacked in list order, the last on top.
  EXPECT_EQ(parent.children(), (QObjectList{c, b, a}));

  EXPECT_EQ(TimeFormats().first(), "hh:n!n:ss");
  EXPECT_EQ(TimeFormats().size(), 6);
  EXPECT_EQ(DefaultCustomColors().first(), "ColorA=3C4CE7");
  EXPECT_EQ(DefaultCustomColors().last(), "ColorG=B6599B");
  EXPECT_EQ(BrowserCommandToText(bcShowHide), "SHOW/HIDE");
  EXPECT_EQ(BrowserCommandToText(bcToggleSelect), "TOGGLE SELECT");
}

TEST(GuiLists, EnumerationComboBoxesFollowMemberOrderWithTheirIcons) {
  QTemporaryDir images;
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  // The image store finds the icon by its file name, so the name must match the enumeration member
  // it belongs to.
  ASSERT_TRUE(red.save(images.filePath("timing_hard.png")));
  // The values must be set up before the combo boxes are filled. They are released before the
  // checks, so the boxes have to hold their texts and icons on their own.
  InitializeUserInterfaceValues(TPNGStore(images.path(), images.path()));
  QComboBox timing, types;
  FillTimingComboBox(&timing);
  FillItemTypeComboBox(&types);
  FinalizeUserInterfaceValues();
  ASSERT_EQ(timing.count(), 6);
  EXPECT_EQ(types.count(), 32);
  // The row equals the member's numeric value, which lets callers use the index and the
  // enumeration interchangeably.
  EXPECT_EQ(timing.itemText(int(timHard)), TEnum<TTiming>::ToCaption(timHard));
  EXPECT_EQ(timing.itemData(int(timFixed)).toInt(), int(timFixed));
  // Samples the middle of the icon, away from any edge effects of scaling.
  EXPECT_EQ(timing.itemIcon(int(timHard)).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
  EXPECT_EQ(types.itemText(int(pitMusic)), TEnum<TPlaylistItemType>::ToCaption(pitMusic));
}

namespace {

// Each N makes a distinct type with its own class information. N indexes the two tables below, so
// it must lie between 0 and 3.
template <int N>
struct TEffect {
  static const TClassInfo& ClassInfo() {
    static const char* const descriptions[] = {"Echo", "Compressor", "Limiter", "Pitch"};
    // The last category is empty, which puts that effect directly on the menu instead of in a
    // submenu.
    static const char* const categories[] = {"Delay", "Dynamics", "Dynamics", ""};
    static const TClassInfo info = TClassInfo::Make<TEffect<N>>(
        {ClassDescriptionAttribute(descriptions[N]), ClassCategoryAttribute(categories[N])});
    return info;
  }
};

// Wraps class information in a factory whose creator returns an empty reference: the class can be
// listed in the menu, but nothing can be created from it.
Ref<IFactoryClass> EffectClass(const TClassInfo& info) {
  return std::make_shared<TClassInfoFactoryClass>(info, [](const Ref<IInstanceData>&, const QVariantList*) {
    return Ref<IInterface>();
  });
}

}  // namespace

TEST(GuiLists, EffectsMenuGroupsClassesByCategoryInOrderOfFirstAppearance) {
  QMenu menu;
  // Must be gone afterwards, as building the menu replaces its earlier contents.
  menu.addAction("stale");
  int chosen = -1;
  BuildEffectsMenu(&menu,
                   {EffectClass(TEffect<0>::ClassInfo()), EffectClass(TEffect<1>::ClassInfo()),
                    EffectClass(TEffect<2>::ClassInfo()), EffectClass(TEffect<3>::ClassInfo())},
                   [&](int index) { chosen = index; });
  QStringList top;
  for (QAction* a : menu.actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{"Delay", "Dynamics", "Pitch"}));
  // An action without a submenu returns null here, hence the check before it is used.
  QMenu* dynamics = menu.actions()[1]->menu();
  ASSERT_NE(dynamics, nullptr);
  ASSERT_EQ(dynamics->actions().size(), 2);
  EXPECT_EQ(dynamics->actions()[1]->text(), "Limiter");
  // The callback gets the position in the list of classes, not in the menu: "Limiter" is second in
  // its submenu but has index 2 in the list.
  dynamics->actions()[1]->trigger();
  EXPECT_EQ(chosen, 2);
  // "Pitch" is the third entry of the menu, yet its index is 3, because "Dynamics" holds two
  // classes.
  menu.actions()[2]->trigger();
  EXPECT_EQ(chosen, 3);
}

TEST(InstanceIcon, TextShrinksDownTo5PointsAndTheBackgroundIsTransparent) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  int size = 0;
  // The last argument receives the font size that was chosen for the text.
  const QImage one = CreateInstanceIcon(config, "1", &size);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(one.size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(one.pixel(0, 0)), 0);
  // Counts fully opaque pixels darker than mid grey, so blended edges of the glyph are left out.
  // This shows that the text was really drawn.
  int dark = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) dark += qAlpha(one.pixel(x, y)) == 255 && qGray(one.pixel(x, y)) < 128;
  EXPECT_GT(dark, 5);
  CreateInstanceIcon(config, "Studio A and B", &size);
  EXPECT_EQ(size, 5);
  // The same text that was shrunk to 5 now gets exactly 7: a configured size is used as given.
  config.WriteString(ccGUI, "Instance", "IconFontName", "DejaVu Sans");
  config.WriteInteger(ccGUI, "Instance", "IconFontSize", 7);
  CreateInstanceIcon(config, "Studio A and B", &size);
  EXPECT_EQ(size, 7);
}

TEST(Monitors, EachScreenShowsItsNumberCentredOnIt) {
  QStringList texts;
  QPoint centre;
  // The responder has to exist before the call, which blocks in the message box until something
  // closes it. One action is queued, so the test expects exactly one screen.
  test::TModalResponder responder({[&](QWidget* modal) {
    texts << qobject_cast<QMessageBox*>(modal)->text();
    // Lets pending moves take effect before the position is read.
    QApplication::processEvents();
    centre = modal->frameGeometry().center();
    qobject_cast<QMessageBox*>(modal)->accept();
  }});
  IdentifyMonitors();
  ASSERT_EQ(texts, QStringList{"This is monitor 1."});
  // The distance is the sum of both axes, and 2 pixels allow for rounding when sizes are odd.
  EXPECT_LE((centre - QGuiApplication::screens()[0]->geometry().center()).manhattanLength(), 2)
      << centre.x() << "," << centre.y() << " screen " << QGuiApplication::screens()[0]->geometry().width();
}

TEST(GuiLists, ControlEnabledColourGreysTheLabel) {
  QWidget form;
  auto* label = new QLabel("Server:", &form);
  auto* edit = new QLineEdit(&form);
  // The edit is disabled, while the label is only recoloured through its palette. Enabling again
  // must undo both.
  SetControlEnabledColor(edit, label, false);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::gray));
  SetControlEnabledColor(edit, label, true);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
}
