// Rows of a playlist view dragged onto the mix editor's waveform: the view itself is the drag's
// source (as its own startDrag makes it) and hands over its selection, which the mix editor then
// edits; the item objects stay those of the playlist, so edits reach it. The offscreen platform
// ends a QDrag at once, so the drop is given to the editor as its drag events give it.
#include <gtest/gtest.h>

#include <QMimeData>

#include "editors/item/mix_editor_form.h"
#include "editors/item/multi_item_editor.h"
#include "gui/list_tree_views.h"
#include "playback_tree_view_fixture.h"

namespace {

QMimeData* PlaylistDragData() {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(LIST_DRAG_MIME_TYPE), QByteArray(IPlaylist::IID));
  return data;
}

}  // namespace

TEST(PlaybackTreeInput, RowsDraggedOntoTheMixEditorBecomeTheEditedPlaylist) {
  TFlatView x({"1", "2", "3", "4"});
  TMixEditorForm form(nullptr, x.f.s.env.instance);
  form.show();
  TMultiWaveformEditor& editor = *form.WaveformEditor();
  const std::unique_ptr<QMimeData> data(PlaylistDragData());
  const QPoint at(editor.width() / 2, editor.height() / 2);

  // A source that is no list drag source is refused.
  QWidget stranger;
  EXPECT_FALSE(editor.DragOver(&stranger, data.get(), at));
  EXPECT_FALSE(editor.Drop(&stranger, data.get(), at));
  EXPECT_EQ(form.Playlist(), nullptr);

  x.SelectRows({1, 3});
  EXPECT_TRUE(editor.DragOver(x.view.get(), data.get(), at));
  EXPECT_TRUE(editor.Drop(x.view.get(), data.get(), at));
  test::Settle();
  ASSERT_TRUE(form.Playlist());
  ASSERT_EQ(form.Playlist()->GetCount(), 2);
  EXPECT_EQ(form.Playlist()->GetItem(0), x.control->GetItem(1));
  EXPECT_EQ(form.Playlist()->GetItem(1), x.control->GetItem(3));
  ASSERT_EQ(editor.Info().size(), 2u);
  EXPECT_EQ(editor.Info()[1].Item, x.control->GetItem(3));

  // A drag of other rows replaces it and starts a fresh history.
  form.WaveformEditor()->OnAfterOperation();
  EXPECT_EQ(form.UndoCount(), 1);
  x.SelectRows({0, 1, 2});
  EXPECT_TRUE(editor.Drop(x.view.get(), data.get(), at));
  test::Settle();
  ASSERT_EQ(form.Playlist()->GetCount(), 3);
  EXPECT_EQ(form.Playlist()->GetItem(2), x.control->GetItem(2));
  EXPECT_EQ(form.UndoCount(), 0);
  EXPECT_EQ(editor.Info().size(), 3u);

  // An edit in the editor reaches the playlist's own item.
  x.control->GetItem(0)->SetCuePosition(ptStartNext, 0);
  editor.SnapToRamp(0, ptRamp1);  // no ramp on the next item: nothing changes
  EXPECT_EQ(x.control->GetItem(0)->GetCuePosition(ptStartNext), 0);
  x.control->GetItem(1)->SetCuePosition(ptRamp1, 1);
  editor.SnapToRamp(0, ptRamp1);
  EXPECT_NEAR(x.control->GetItem(0)->GetCuePosition(ptStartNext), 4, 1e-9);
}
