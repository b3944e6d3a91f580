// Whether the operator changed anything in an editing window: what its input controls hold is
// taken as one text and compared with what they held before. A value changed and changed back is
// no change. And the rule every editing window follows when it goes without its edits.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

namespace velora {

// The rule of every editing window that goes without its edits (Cancel, Escape, its close box):
// the operator is asked `question` ("Discard all changes and close?" when empty; Yes/No, No by
// default) when something changed, and only then. True when the window may go.
bool MayDiscardChanges(bool changed, const QString& question = {});

// What the input controls below `root` hold, as one text: line edits, spin boxes and date-time
// edits, combo boxes, checkable buttons, sliders, text editors, key sequences and the rows of item
// views, and the lists of list pages in full (an object's settings edited in its own dialog show
// in no row). Labels, scroll bars, push buttons and file system listings (they fill in by
// themselves) do not count.
QString InputControlsState(const QWidget* root);
// The property of an item view that lists (as integers) the columns showing what the program
// reports rather than what the operator entered (a status that changes by itself); they do not
// count.
inline constexpr const char* kLiveColumnsProperty = "liveColumns";

// Watches the pages of an editing window. A page's state is taken once it has first shown (what
// a page fills in as it shows is not an edit); a page never shown was not edited.
class TEditWatch : public QObject {
 public:
  explicit TEditWatch(QObject* parent) : QObject(parent) {}
  void Watch(QWidget* page);
  // Takes the states of the pages showing now at once (an edit may follow before the events run).
  void TakeShownStates();
  bool Changed() const;
  // What the pages hold now is what counts as unchanged (after the edits were applied).
  void Accept();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TPage {
    QPointer<QWidget> Page;
    bool Taken = false;
    QString State;
  };
  void Take(TPage& page);
  std::vector<TPage> fPages;
};

}  // namespace velora
