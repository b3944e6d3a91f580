/*
 * Splits a device name ending in a hardware address into label, card and device, and turns a card
 * number into that card's ALSA ID through a control handle opened just for the query.
 */
#include "audiolib/devices/alsa_cards.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace velora::audio {

bool ParseAlsaHardwareName(const std::string& name, AlsaHardwareName* parsed) {
  const size_t open = name.rfind(" (hw:");
  if (open == std::string::npos || name.empty() || name.back() != ')') return false;
  int card = -1, device = -1;
  char end = 0;
  // A count of 3 needs a character right after the second number: " (hw:0,3)" yields 0, 3 and ')',
  // while " (hw:0)" stops at 1.
  if (std::sscanf(name.c_str() + open, " (hw:%d,%d%c", &card, &device, &end) != 3 || end != ')')
    return false;
  if (card < 0 || device < 0) return false;
  parsed->card = card;
  parsed->device = device;
  parsed->label = name.substr(0, open);
  return true;
}

std::string AlsaCardID(int card) {
  std::string id = std::to_string(card);
  snd_ctl_t* ctl = nullptr;
  const std::string control = "hw:" + std::to_string(card);
  // The number stays the answer until a non-empty ID has been read.
  if (snd_ctl_open(&ctl, control.c_str(), 0) < 0) return id;
  snd_ctl_card_info_t* info = nullptr;
  if (snd_ctl_card_info_malloc(&info) == 0) {
    if (snd_ctl_card_info(ctl, info) == 0 && snd_ctl_card_info_get_id(info)[0] != '\0')
      id = snd_ctl_card_info_get_id(info);
    snd_ctl_card_info_free(info);
  }
  snd_ctl_close(ctl);
  return id;
}

}  // namespace velora::audio
