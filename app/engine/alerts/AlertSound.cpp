/*
 * Plays at most one wave file per change of state, chosen by ChooseSound under the settings'
 * reader lock.
 */
#include "alerts/AlertSound.h"

#include "RVHostApi/RVServerState.h"
#include "alerts/AlertRead.h"
#include "servers/MonitoredServer.h"
#include "win/sound.h"

std::wstring AlertSound::ChooseSound(int oldState, int newState, const RVSettings& s) {
  // The rules apply in order and the first match wins: from -3 to 0 plays the up sound, from 4 to
  // 2 the left sound.
  if (newState == RV_STATE_DOWN || (oldState >= 0 && newState < 0)) return s.GetSoundServerDown();
  if (newState == RV_STATE_UP || (newState == 0 && oldState < 0)) return s.GetSoundServerUp();
  if (oldState < newState) return s.GetSoundPlayerJoin();
  if (oldState > newState) return s.GetSoundPlayerLeft();
  return {};
}

void AlertSound::Fire(int oldState, int newState, IManagedSettings* managedSettings, IManagedData*) {
  if (oldState == MonitoredServer::kStateUnknown) return;
  AlertRead read(managedSettings, nullptr, false);
  if (!read) return;
  const RVSettings& s = *read.settings();
  // Equal states play nothing.
  if (!s.GetSoundUse() || oldState == newState) return;
  const std::wstring file = ChooseSound(oldState, newState, s);
  // A file that cannot be played is reported by the player's side, once.
  if (!file.empty()) win::PlaySoundFile(file);
}
