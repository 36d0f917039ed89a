// The application-wide settings of the update check, under the key
// "SoftwareUpdate": whether it runs and how often. Changes follow an edit
// protocol (BeginEdit, setters, EndEdit, which saves) and each change is
// published to the observers at once. Used on the GUI thread.
#pragma once

#include "RVServices/RVResult.h"
#include "RVServices/Subject.h"

#include <mutex>

class RVAppSettings : public Subject {
 public:
  static const Aspect SETTINGS_CHANGED;

  // Made and loaded on first use.
  static RVAppSettings* GetInstance();
  // Frees the instance at shutdown; a later GetInstance loads afresh.
  static void DestroyInstance();

  // Reader's bracket. Reading and editing do not exclude each other (the
  // free event is never reset), so an open edit never blocks a reader.
  void BeginRead();
  void EndRead();
  void BeginEdit();
  // Saves and ends the edit; a failed save still ends it. The save's result.
  RVRESULT EndEdit();

  // RV_LOCKED outside an edit.
  RVRESULT SetEnabled(bool enabled);
  RVRESULT SetInterval(int choice);
  bool IsEnabled() const { return m_enabled; }
  bool GetEnabled() const { return IsEnabled(); }
  int GetInterval() const { return m_interval; }

  RVRESULT Save();
  bool Load();

 protected:
  RVAppSettings();
  ~RVAppSettings() override;

 private:
  // Stores a value inside an edit and publishes the change.
  template <typename T>
  RVRESULT set(T& member, T value);

  bool m_editing = false;
  bool m_changed = false;
  std::mutex m_readerMutex;
  // Signalled from construction on and never reset.
  bool m_free = true;
  int m_readerCount = 0;
  bool m_enabled = true;
  int m_interval = 2;
};
