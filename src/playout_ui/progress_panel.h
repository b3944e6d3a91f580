// The strip that shows the progress bar of what plays on air.
#pragma once

#include <QWidget>

#include "model/playout_instance.h"

namespace velora {

class TProgressPanel : public QWidget {
 public:
  TProgressPanel(Ref<IPlayoutInstance> iInstance, QWidget* iParent);
};

}  // namespace velora
