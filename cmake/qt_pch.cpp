// Nothing of its own: its target exists to make the precompiled header that the libraries or the
// test programs share (velora_qt_pch in VeloraTargets.cmake).
