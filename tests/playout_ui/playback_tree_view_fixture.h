// The playlist view over a real playback control, with the helpers its tests share: rows by
// title, focus and selection, items of the kinds the rows show.
#pragma once

#include <functional>

#include "framework/lcs.h"
#include "main_form_test_support.h"
#include "model/container_items.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout_ui/playlist/playback_tree_view.h"

using namespace velora;
using test::TFormStart;

// Lists of texts print as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Played and skipped items stay where they are (the tests look at their states and rows).
inline void KeepDoneItems(const Ref<TPlaybackControl>& control) {
  control->SetOptions(control->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory, plcoCleanUpHistoryTop});
}

// The view with its message handler open to the tests, so that a batch can be made exactly.
class TTestView : public TPlaybackTreeView {
 public:
  using TPlaybackTreeView::HandleMessage;
  using TPlaybackTreeView::TPlaybackTreeView;
};

struct TViewFixture {
  explicit TViewFixture(int playlists = 1, const std::function<void(TFormStart&)>& configure = {},
                        const TModuleClassList& classes = test::FormClasses())
      : f(playlists) {
    // Three regions for the region containers.
    f.Setting(QStringLiteral("Regions"), QStringLiteral("ActiveCount"), QStringLiteral("3"));
    for (int i = 1; i <= 3; ++i)
      f.Setting(QStringLiteral("Regions"), QStringLiteral("Item%1").arg(i),
                QStringLiteral("Region %1").arg(i));
    if (configure) configure(f);
    f.StartEngine(classes);
    control = f.s.Control(0);
    view = MakeView(0);
  }
  ~TViewFixture() {
    view.reset();
    test::Settle();
  }
  std::unique_ptr<TTestView> MakeView(int index) {
    auto v = std::make_unique<TTestView>(nullptr, f.s.env.instance,
                                         f.s.playout->GetPlaybackControl(index));
    v->resize(800, 600);
    v->Initialize();
    return v;
  }
  Ref<IPlaylistItem> Dummy(const QString& title) {
    Ref<IPlaylistItem> item = f.s.env.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(title);
    return item;
  }
  // Containers take cueable items only: silence.
  Ref<IPlaylistItem> Silence(const QString& title) {
    auto item = CreateObject<TSilencePlaylistItem>(f.s.env.instance);
    item->SetTitle(title);
    item->SetDuration(5);
    return item;
  }
  Ref<TContainerPlaylistItem> Container(const QStringList& titles) {
    auto container = CreateObject<TContainerPlaylistItem>(f.s.env.instance);
    for (const QString& title : titles) container->GetPlaylist()->Add(Silence(title));
    return container;
  }
  // An item with a hard fixed time an hour from now: the list's times leave a gap before it.
  Ref<IPlaylistItem> FixedInAnHour(const QString& title) {
    Ref<IPlaylistItem> item = Dummy(title);
    item->SetTiming(timHard);
    item->SetFixTime(f.Services().FakeNow() + 1.0 / 24);
    return item;
  }
  void LiveBacktiming() {
    control->SetOptions(control->GetOptions() + TPlaybackControlOptions{plcoLiveBacktiming});
  }
  // The titles of a node's children ("[U]" for an underrun row, "[R<n>]" for a region row).
  QStringList Rows(const TPlaylistNode* parent = nullptr) {
    if (!parent) parent = view->Model().Root();
    QStringList rows;
    for (const auto& child : parent->Children) {
      if (child->NodeType == TPlaylistNodeType::ntUnderrun)
        rows << QStringLiteral("[U]");
      else if (child->NodeType == TPlaylistNodeType::ntRegion)
        rows << QStringLiteral("[R%1]").arg(child->ExtData);
      else
        rows << child->Item->GetTitle();
    }
    return rows;
  }
  void Focus(const TPlaylistNode* node) {
    view->selectionModel()->setCurrentIndex(
        view->Model().IndexOf(node),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void Select(const TPlaylistNode* node) {
    view->selectionModel()->select(view->Model().IndexOf(node),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  Ref<IBaseMessage> Message(const QString& type, QVariantList data) {
    return NewMessage(control->GetObjectID(), type, std::move(data));
  }

  TFormStart f;
  Ref<TPlaybackControl> control;
  std::unique_ptr<TTestView> view;
};

// The view of a flat playlist of the given titles (in the first of `playlists`), with played and
// skipped items kept in place.
struct TFlatView : TViewFixture {
  explicit TFlatView(const QStringList& titles, const std::function<void(TFormStart&)>& configure = {},
                     int playlists = 1)
      : TViewFixture(playlists, configure) {
    for (int i = 0; i < playlists; ++i) KeepDoneItems(f.s.Control(i));
    {
      TUpdateScope update(*control);
      for (const QString& title : titles) control->Add(Silence(title));
    }
    test::Settle();
  }
  TPlaylistNode* Row(int i) { return view->Model().Root()->Children[size_t(i)].get(); }
  // Focuses the first of the rows and selects the others besides.
  void SelectRows(std::initializer_list<int> rows) {
    view->selectionModel()->clear();
    bool first = true;
    for (int row : rows) {
      first ? Focus(Row(row)) : Select(Row(row));
      first = false;
    }
  }
};

}  // namespace
