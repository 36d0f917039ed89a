// Scope guards for the brackets of the host's interfaces, so that a hook
// that throws (the ping step may) never leaves an update open or a lock
// held.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"

// BeginUpdate ... EndUpdate of a server's live data (the writer's bracket).
class RVServerUpdate {
 public:
  explicit RVServerUpdate(IRVServerData* data) : m_data(data) { m_data->BeginUpdate(); }
  ~RVServerUpdate() { m_data->EndUpdate(); }
  RVServerUpdate(const RVServerUpdate&) = delete;
  RVServerUpdate& operator=(const RVServerUpdate&) = delete;

 private:
  IRVServerData* m_data;
};

// BeginRead ... EndRead of a server's published live data.
class RVServerRead {
 public:
  explicit RVServerRead(IRVServerData* data) : m_data(data) { m_data->BeginRead(); }
  ~RVServerRead() { m_data->EndRead(); }
  RVServerRead(const RVServerRead&) = delete;
  RVServerRead& operator=(const RVServerRead&) = delete;

 private:
  IRVServerData* m_data;
};

// The read lock of a server's settings.
class RVSettingsRead {
 public:
  explicit RVSettingsRead(IRVServerSettings* settings) : m_settings(settings) { m_settings->ReadLock(); }
  ~RVSettingsRead() { m_settings->ReadUnlock(); }
  RVSettingsRead(const RVSettingsRead&) = delete;
  RVSettingsRead& operator=(const RVSettingsRead&) = delete;

 private:
  IRVServerSettings* m_settings;
};

// The write lock of a server's settings.
class RVSettingsWrite {
 public:
  explicit RVSettingsWrite(IRVServerSettings* settings) : m_settings(settings) { m_settings->WriteLock(); }
  ~RVSettingsWrite() { m_settings->WriteUnlock(); }
  RVSettingsWrite(const RVSettingsWrite&) = delete;
  RVSettingsWrite& operator=(const RVSettingsWrite&) = delete;

 private:
  IRVServerSettings* m_settings;
};

// One reference on a host object for as long as the holder lives.
template <class T>
class RVHostRef {
 public:
  explicit RVHostRef(T* object) : m_object(object) { m_object->AddRef(); }
  ~RVHostRef() { m_object->Release(); }
  RVHostRef(const RVHostRef&) = delete;
  RVHostRef& operator=(const RVHostRef&) = delete;

 private:
  T* m_object;
};
