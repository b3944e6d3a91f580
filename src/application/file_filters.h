// File dialog filters built from what the instance's factory knows: the registered audio file
// extensions and the playlist importer classes.
#pragma once

#include <QString>
#include <vector>

#include "application/factory_class.h"
#include "framework/instance_data.h"

namespace velora {

// "Audio files (*.mp3;*.wav...)|*.mp3;*.wav...|All files|*.*" (descriptions translated).
QString GetAudioFileFilter(const Ref<IInstanceData>& iInstance);
// "All supported files|" + every importer pattern + "|", then one filter line per
// description=patterns pair of each importer class, then "All files|*.*". oClasses receives the
// class of each line (a class twice when it declares two lines), so dialog filter k (from 1)
// belongs to oClasses[k - 2]; the first filter is the combined one.
void GetPlaylistFileFilter(const Ref<IInstanceData>& iInstance, std::vector<Ref<IFactoryClass>>& oClasses,
                           QString& oFilter);
QString GetPlaylistFileFilterSimple(const Ref<IInstanceData>& iInstance);

}  // namespace velora
