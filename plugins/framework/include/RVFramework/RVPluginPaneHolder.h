// Holds a plug-in's one pane from its CreateAdminPane hook to its
// DestroyAdminPane hook and publishes it as pluginPane. The host makes the
// pane a child of its main window, and a main window deleted before the
// plug-in's teardown takes the pane with it: the holder then has nothing
// left to delete. A host without widgets (a command-line tool) gets no pane.
#pragma once

#include "RVFramework/RVPluginModule.h"

#include <QApplication>
#include <QPointer>

#include <new>
#include <utility>

template <class Pane>
class RVPluginPaneHolder {
 public:
  // The pane, made unless one is alive; null out of memory or without a
  // widget application.
  template <class... Args>
  Pane* Create(Args&&... args) {
    if (!m_pane && qobject_cast<QApplication*>(QCoreApplication::instance())) {
      m_pane = new (std::nothrow) Pane(std::forward<Args>(args)...);
      m_published = m_pane.data();
      pluginPane = m_published;
    }
    return m_pane.data();
  }
  // False only when a widget application has no pane (out of memory).
  static bool CanHavePane() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }
  void Destroy() {
    // Compared by address only: the pane may be gone already.
    if (m_published && pluginPane == m_published) pluginPane = nullptr;
    m_published = nullptr;
    delete m_pane.data();
    m_pane = nullptr;
  }
  Pane* Get() const { return m_pane.data(); }

 private:
  QPointer<Pane> m_pane;
  IRVPluginPane* m_published = nullptr;
};
