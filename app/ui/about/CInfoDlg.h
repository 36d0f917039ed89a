// The Info pane: a read-only document about the program, its makers and
// the libraries it thanks, whose links open in the desktop's browser.
//
// It shows the Qt resource ":/ravensight/info.html" (about/info.html) and opens
// only http, https and mailto links, through win::ShellExecute (the desktop's
// opener, one argument, no shell). CAboutDlg draws its own picture;
// CPluginProperties lists the plug-ins and extenders loaded when it was made.
#pragma once

#include "panes/RVHostPane.h"

#include <QString>

class QTextBrowser;
class QUrl;

class CInfoDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 143;
  static constexpr int kDocument = 1135;
  // The document, a resource of the program.
  static constexpr const char* kDocumentPath = ":/ravensight/info.html";

  explicit CInfoDlg(IMainWindow* main, const QString& documentPath = QString::fromLatin1(kDocumentPath));
  ~CInfoDlg() override;

  // Opens a web or mail link with the desktop's opener; anything else (a
  // file, a program) is ignored. False when nothing was opened.
  static bool OpenLink(const QUrl& url);

 private:
  QTextBrowser* m_text = nullptr;
};
