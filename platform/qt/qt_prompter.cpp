#include "win/qt/bridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>
#include <vector>

namespace win::qt {
namespace {

using Buttons = std::vector<std::pair<QMessageBox::StandardButton, int>>;

// The prompts open now, the newest last (GUI thread): those run here and
// the dialogs they open themselves.
std::vector<QPointer<QDialog>> g_open;
constexpr const char* kClosedForQuit = "rvClosedForQuit";

QDialog* Newest() {
  for (auto it = g_open.rbegin(); it != g_open.rend(); ++it)
    if (*it) return *it;
  return nullptr;
}

bool IsOpen(const QWidget* widget) {
  for (const auto& open : g_open)
    if (open == widget) return true;
  return false;
}

void Forget(const QDialog* dialog) {
  std::erase_if(g_open, [dialog](const QPointer<QDialog>& open) { return !open || open == dialog; });
}

// A dialog that a prompt opens itself (the file chooser's "already exists"
// question, its "not found" notes) is run by Qt as modal, which would block
// the window manager's close and the tray again: it is shown without
// modality (its show event comes before it reaches the screen), takes the
// input as the newest prompt and is closed with the others at a quit.
void AdoptShownChild(QObject* watched) {
  auto* dialog = qobject_cast<QDialog*>(watched);
  if (!dialog || !dialog->isWindow() || IsOpen(dialog)) return;
  const QWidget* parent = dialog->parentWidget();
  while (parent && !IsOpen(parent)) parent = parent->parentWidget();
  if (!parent) return;
  dialog->setWindowModality(Qt::NonModal);
  g_open.emplace_back(dialog);
  QObject::connect(dialog, &QDialog::finished, [dialog] { Forget(dialog); });
}

// Input reaches the newest prompt, menus (the tray menu: its Quit) and the
// tray icon; the other windows get none, as under Qt's modality.
class PromptInput final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) AdoptShownChild(watched);
    // A window hands its input on to its widgets, judged there.
    if (!IsUserInput(event) || !watched->isWidgetType()) return false;
    const QDialog* newest = Newest();
    if (!newest) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window->windowType() == Qt::Popup || IsTrayIcon(window)) return false;
    for (const QWidget* w = window; w; w = w->parentWidget())
      if (w == newest) return false;
    return true;
  }
};

// Shows the dialog and waits for its end as exec would, but Qt's modality
// is left off: a window blocked by it gets no close from the window
// manager and no click (neither its tray icon nor the menus it owns), so a
// quit could not reach the program while the question waits.
void Run(QDialog& dialog) {
  dialog.setWindowModality(Qt::NonModal);
  g_open.emplace_back(&dialog);
  PromptInput input;
  QCoreApplication::instance()->installEventFilter(&input);
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog.show();
  if (dialog.isVisible()) loop.exec(QEventLoop::DialogExec);
  if (dialog.isVisible()) {
    // The loop ended unanswered: the program's loop was told to end (a
    // loop started after that ends at once), as at a quit.
    dialog.setProperty(kClosedForQuit, true);
    dialog.reject();
  }
  QCoreApplication::instance()->removeEventFilter(&input);
  Forget(&dialog);
}

bool ClosedForQuit(const QDialog& dialog) { return dialog.property(kClosedForQuit).toBool(); }

Buttons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY},
              {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QString ToQt(const std::wstring& s) {
  QString text = QString::fromStdWString(s);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

// A folder, or a file whose folder opens with the file selected.
void StartAt(QFileDialog& dialog, const std::wstring& initial) {
  if (initial.empty()) return;
  QFileInfo info(QString::fromStdWString(initial));
  if (info.isDir()) {
    dialog.setDirectory(info.absoluteFilePath());
  } else {
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
}

}  // namespace

int QtPrompter::MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                           UINT type) {
  QMessageBox box(WidgetFromWindow(owner));
  box.setWindowTitle(ToQt(caption));
  box.setTextFormat(Qt::PlainText);  // server text must not be read as markup
  box.setText(ToQt(text));
  box.setIcon(IconOf(type));
  if (type & MB_TOPMOST) box.setWindowFlag(Qt::WindowStaysOnTopHint);

  Buttons buttons = ButtonsOf(type);
  std::vector<std::pair<QPushButton*, int>> ids;
  QPushButton* escape = nullptr;
  int escapeId = 0;
  for (auto [standard, id] : buttons) {
    QPushButton* button = box.addButton(standard);
    ids.emplace_back(button, id);
    // Escape and the close button answer Cancel, or OK when OK is alone;
    // other boxes cannot be dismissed without a choice.
    if (id == IDCANCEL || buttons.size() == 1) escape = button, escapeId = id;
  }
  std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
  if (defaultIndex >= ids.size()) defaultIndex = 0;
  box.setDefaultButton(ids[defaultIndex].first);
  if (escape) box.setEscapeButton(escape);

  Run(box);
  // Closed by a quit: neither answer, so that the work asked about is not done.
  if (ClosedForQuit(box)) return IDCANCEL;
  QAbstractButton* clicked = box.clickedButton();
  for (auto& [button, id] : ids)
    if (button == clicked) return id;
  if (escape) return escapeId;
  return ids[defaultIndex].second;
}

void QtPrompter::CloseOpen() {
  // The newest first; each one's wait ends once it is closed (and a dialog
  // a prompt opened leaves the list as it closes).
  const auto open = g_open;
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (!*it) continue;
    (*it)->setProperty(kClosedForQuit, true);
    (*it)->reject();
  }
}

bool QtPrompter::ChooseFile(const FileChooserRequest& request, std::wstring& path) {
  QFileDialog dialog(WidgetFromWindow(request.owner), ToQt(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.filter.empty()) dialog.setNameFilter(QString::fromStdWString(request.filter));
  if (!request.selectedFilter.empty()) dialog.selectNameFilter(QString::fromStdWString(request.selectedFilter));
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdWString(request.defaultSuffix));
  StartAt(dialog, request.initialPath);
  Run(dialog);
  if (dialog.result() != QDialog::Accepted || ClosedForQuit(dialog) || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first().toStdWString();
  return true;
}

bool QtPrompter::ChooseFolder(HWND owner, const std::wstring& title,
                              const std::wstring& initialFolder, std::wstring& path) {
  QFileDialog dialog(WidgetFromWindow(owner), ToQt(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  StartAt(dialog, initialFolder);
  Run(dialog);
  if (dialog.result() != QDialog::Accepted || ClosedForQuit(dialog) || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first().toStdWString();
  return true;
}

}  // namespace win::qt
