// A server's settings locked for one scope, for the panes: the read lock to
// show them, the write lock to change them. Nothing for a null object.
#pragma once

#include "settings/RVSettings.h"

class SettingsRead {
 public:
  explicit SettingsRead(RVSettings* settings) : m_settings(settings) {
    if (m_settings) m_settings->ReadLock();
  }
  ~SettingsRead() {
    if (m_settings) m_settings->ReadUnlock();
  }
  SettingsRead(const SettingsRead&) = delete;
  SettingsRead& operator=(const SettingsRead&) = delete;

 private:
  RVSettings* m_settings;
};

class SettingsWrite {
 public:
  explicit SettingsWrite(RVSettings* settings) : m_settings(settings) {
    if (m_settings) m_settings->WriteLock();
  }
  ~SettingsWrite() {
    if (m_settings) m_settings->WriteUnlock();
  }
  SettingsWrite(const SettingsWrite&) = delete;
  SettingsWrite& operator=(const SettingsWrite&) = delete;

 private:
  RVSettings* m_settings;
};
