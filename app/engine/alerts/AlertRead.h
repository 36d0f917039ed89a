// The host objects behind an alert's arguments, read-locked for the alert:
// the settings' reader lock first, then the live data's reader bracket,
// released in the reverse order. Null (and nothing locked) when the
// arguments are not the host's own objects.
#pragma once

#include "data/RuntimeServerData.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "settings/RVSettings.h"

class AlertRead {
 public:
  AlertRead(IManagedSettings* settings, IManagedData* data, bool withData = true) {
    auto* s = dynamic_cast<ManagedSettings*>(settings);
    auto* d = withData ? dynamic_cast<ManagedData*>(data) : nullptr;
    if (!s || (withData && !d)) return;
    m_settings = s->Get();
    m_settings->ReadLock();
    if (d) {
      m_data = d->Get();
      m_data->BeginRead();
    }
  }
  ~AlertRead() {
    if (m_data) m_data->EndRead();
    if (m_settings) m_settings->ReadUnlock();
  }
  AlertRead(const AlertRead&) = delete;
  AlertRead& operator=(const AlertRead&) = delete;

  explicit operator bool() const { return m_settings != nullptr; }
  RVSettings* settings() const { return m_settings; }
  RuntimeServerData* data() const { return m_data; }

 private:
  RVSettings* m_settings = nullptr;
  RuntimeServerData* m_data = nullptr;
};
