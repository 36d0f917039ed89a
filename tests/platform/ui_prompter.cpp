// The prompter with a GUI thread: questions from workers move to it, and the
// Qt prompter's boxes, choosers and icons.
#include "support/TempDir.h"
#include "support/qt_pump.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/qt/bridge.h"
#include "win/resource.h"
#include "win/sync.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace win;

TEST(UiPrompter, QuestionsFromAWorkerAreAskedOnTheGuiThread) {
  auto scripted = std::make_shared<ScriptedPrompter>();
  SetPrompter(scripted);
  scripted->AnswerBox(IDNO);
  scripted->AnswerPath(L"/srv/maps");
  std::atomic<bool> done{false};
  int answer = 0;
  bool chosen = false;
  std::wstring folder;
  DWORD workerId = 0;
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    answer = MessageBox(nullptr, L"Delete the server?", L"Ravensight", MB_YESNO);
    chosen = ChooseFolder(nullptr, L"Folder", L"/srv", folder);
    done = true;
  });
  bool finished = QtPumpUntil([&] { return done.load(); }, 60000);
  worker.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(folder, L"/srv/maps");
  auto asked = scripted->Questions();
  ASSERT_EQ(asked.size(), 2u);
  for (const auto& q : asked) {
    EXPECT_EQ(q.threadId, GetCurrentThreadId());
    EXPECT_NE(q.threadId, workerId);
  }
  SetPrompter(nullptr);
}

namespace {

// Acts on the next modal dialog once it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

}  // namespace

TEST(UiPrompter, QtMessageBoxButtonsAndAnswers) {
  enum Action { Click, Escape, Enter };
  struct Case {
    UINT type;
    int buttons;
    Action action;
    QMessageBox::StandardButton click;
    int expected;
  } cases[] = {
      {MB_OK, 1, Click, QMessageBox::Ok, IDOK},
      {MB_OK | MB_ICONINFORMATION, 1, Escape, QMessageBox::NoButton, IDOK},
      {MB_OKCANCEL, 2, Escape, QMessageBox::NoButton, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, 2, Enter, QMessageBox::NoButton, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, 2, Click, QMessageBox::No, IDNO},
      {MB_YESNO, 2, Enter, QMessageBox::NoButton, IDYES},
      {MB_YESNOCANCEL | MB_ICONWARNING, 3, Click, QMessageBox::Cancel, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, 3, Enter, QMessageBox::NoButton, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, 3, Click, QMessageBox::Ignore, IDIGNORE},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, 3, Enter, QMessageBox::NoButton, IDRETRY},
      {MB_RETRYCANCEL, 2, Click, QMessageBox::Retry, IDRETRY},
  };
  qt::QtPrompter prompter;
  for (const auto& c : cases) {
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      text = box->text();
      format = box->textFormat();
      if (c.action == Click)
        box->button(c.click)->click();
      else
        QTest::keyClick(box, c.action == Escape ? Qt::Key_Escape : Qt::Key_Return);
    });
    int answer = prompter.MessageBox(nullptr, L"<b>Map</b>\r\nde_dust", L"Ravensight", c.type);
    EXPECT_EQ(answer, c.expected) << "type " << c.type;
    EXPECT_EQ(buttons, c.buttons) << "type " << c.type;
    EXPECT_EQ(text, QString("<b>Map</b>\nde_dust"));
    EXPECT_EQ(format, Qt::PlainText);
    QMessageBox::Icon expectedIcon = QMessageBox::NoIcon;
    switch (c.type & MB_ICONMASK) {
      case MB_ICONERROR: expectedIcon = QMessageBox::Critical; break;
      case MB_ICONQUESTION: expectedIcon = QMessageBox::Question; break;
      case MB_ICONWARNING: expectedIcon = QMessageBox::Warning; break;
      case MB_ICONINFORMATION: expectedIcon = QMessageBox::Information; break;
    }
    EXPECT_EQ(icon, expectedIcon) << "type " << c.type;
  }
}

// Closed for a quit, a box answers as Escape would, or No where Escape does
// nothing; a chooser is cancelled. Meanwhile each counts as open.
TEST(UiPrompter, OpenPromptsAreCountedAndClosedAsCancelled) {
  SetPrompter(std::make_shared<qt::QtPrompter>());
  struct Case {
    UINT type;
    int expected;
  } cases[] = {{MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDCANCEL}, {MB_OK, IDOK},
               {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}};
  for (const auto& c : cases) {
    int open = -1;
    WhenModal([&](QWidget*) {
      open = OpenPrompts();
      CloseOpenPrompts();
    });
    EXPECT_EQ(MessageBox(nullptr, L"Import them too?", L"Ravensight", c.type), c.expected) << "type " << c.type;
    EXPECT_EQ(open, 1);
    EXPECT_EQ(OpenPrompts(), 0);
  }
  WhenModal([](QWidget*) { CloseOpenPrompts(); });
  std::wstring path = L"kept";
  EXPECT_FALSE(ChooseFile(FileChooserRequest{nullptr, L"Import", L"", L"", L"", false}, path));
  EXPECT_EQ(path, L"kept");
  SetPrompter(nullptr);
}

TEST(UiPrompter, QtChoosers) {
  namespace fs = std::filesystem;
  TempDir temp("rvchoose");
  ASSERT_TRUE(temp.Ok());
  fs::path dir = temp.Path();
  std::ofstream(dir / "alert.wav") << "RIFF";
  fs::create_directory(dir / "maps");
  qt::QtPrompter prompter;

  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString("Choose a sound"));
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.string()));
    dialog->selectFile("alert.wav");
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
  });
  FileChooserRequest request;
  request.title = L"Choose a sound";
  request.initialPath = dir.wstring();
  request.filter = L"Wave files (*.wav);;All files (*)";
  std::wstring path;
  EXPECT_TRUE(prompter.ChooseFile(request, path));
  EXPECT_EQ(path, (dir / "alert.wav").wstring());

  WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  path = L"kept";
  EXPECT_FALSE(prompter.ChooseFile(request, path));
  EXPECT_EQ(path, L"kept");

  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->selectFile(QString::fromStdString((dir / "maps").string()));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
  });
  EXPECT_TRUE(prompter.ChooseFolder(nullptr, L"Folder", dir.wstring(), path));
  EXPECT_EQ(path, (dir / "maps").wstring());
}

TEST(UiPrompter, IconsBecomeQIcons) {
  const std::uint32_t pixels[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00000000};
  HICON made = CreateIconFromPixels(2, 2, pixels);
  QImage image = qt::ToQIcon(made).pixmap(QSize(2, 2)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(2, 2));
  EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0x80);
  EXPECT_EQ(image.pixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
  DestroyIcon(made);
  EXPECT_TRUE(qt::ToQIcon(made).isNull());
  EXPECT_TRUE(qt::ToQIcon(nullptr).isNull());

  HMODULE module = LoadLibrary(GetProgramFolder() + L"/fixtures/RVTestModule.rvplugin");
  ASSERT_NE(module, nullptr);
  QIcon icon = qt::ToQIcon(LoadIcon(module, 120));
  FreeLibrary(module);
  ASSERT_FALSE(icon.isNull());
  QImage png = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(png.size(), QSize(16, 16));
  EXPECT_EQ(png.pixel(8, 8), 0xFF2040E0u);
  EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
}
