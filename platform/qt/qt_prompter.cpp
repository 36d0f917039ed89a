#include "win/qt/bridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <utility>
#include <vector>

namespace win::qt {
namespace {

using Buttons = std::vector<std::pair<QMessageBox::StandardButton, int>>;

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

  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (auto& [button, id] : ids)
    if (button == clicked) return id;
  if (escape) return escapeId;
  // Closed by CloseOpen (a quit) where no Escape answers: No where there is one.
  for (auto& [button, id] : ids)
    if (id == IDNO) return id;
  return ids[defaultIndex].second;
}

void QtPrompter::CloseOpen() {
  // The innermost first; each one's exec returns once it is closed.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
}

bool QtPrompter::ChooseFile(const FileChooserRequest& request, std::wstring& path) {
  QFileDialog dialog(WidgetFromWindow(request.owner), ToQt(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.filter.empty()) dialog.setNameFilter(QString::fromStdWString(request.filter));
  if (!request.selectedFilter.empty()) dialog.selectNameFilter(QString::fromStdWString(request.selectedFilter));
  StartAt(dialog, request.initialPath);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first().toStdWString();
  return true;
}

bool QtPrompter::ChooseFolder(HWND owner, const std::wstring& title,
                              const std::wstring& initialFolder, std::wstring& path) {
  QFileDialog dialog(WidgetFromWindow(owner), ToQt(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  StartAt(dialog, initialFolder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = dialog.selectedFiles().first().toStdWString();
  return true;
}

}  // namespace win::qt
