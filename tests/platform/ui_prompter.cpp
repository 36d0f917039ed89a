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
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_prompter {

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

// The box or chooser shown now.
QWidget* ShownPrompt() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(widget) && widget->isVisible()) return widget;
  return nullptr;
}

// Acts on the next box or chooser once it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = ShownPrompt()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start();
}

// Types `name` into a file dialog's name field as a user does: once the
// dialog's model has read `folder` (on a thread of its own). selectFile
// would race the user's side: it leaves the name field alone while that
// has the focus, which the dialog gives it once it is active.
void TypeOnceRead(QFileDialog* dialog, const QString& folder, const QString& name) {
  auto* model = dialog->findChild<QFileSystemModel*>();
  auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (!model || !field || !QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }, 30000)) {
    ADD_FAILURE() << folder.toStdString() << " was not read into the dialog";
    dialog->reject();
    return;
  }
  field->clear();
  QTest::keyClicks(field, name);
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

// Closed for a quit, a box answers IDCANCEL whatever its buttons (no
// answer, so that the work asked about is not done; No would still import,
// Retry would retry); a chooser is cancelled. Meanwhile each counts as open,
// a question asked inside another one too.
TEST(UiPrompter, OpenPromptsAreCountedAndClosedAsCancelled) {
  SetPrompter(std::make_shared<qt::QtPrompter>());
  for (UINT type : {MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL, MB_OK, MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, MB_RETRYCANCEL}) {
    int open = -1;
    WhenModal([&](QWidget*) {
      open = OpenPrompts();
      CloseOpenPrompts();
    });
    EXPECT_EQ(MessageBox(nullptr, L"Import them too?", L"Ravensight", type), IDCANCEL) << "type " << type;
    EXPECT_EQ(open, 1);
    EXPECT_EQ(OpenPrompts(), 0);
  }
  WhenModal([](QWidget*) { CloseOpenPrompts(); });
  std::wstring path = L"kept";
  EXPECT_FALSE(ChooseFile(FileChooserRequest{nullptr, L"Import", L"", L"", L"", false}, path));
  EXPECT_EQ(path, L"kept");

  int inner = 0, open = 0;
  WhenModal([&](QWidget*) {
    WhenModal([&](QWidget*) {
      open = OpenPrompts();
      CloseOpenPrompts();
    });
    inner = MessageBox(nullptr, L"Inner", L"Ravensight", MB_YESNO);
  });
  EXPECT_EQ(MessageBox(nullptr, L"Outer", L"Ravensight", MB_YESNO), IDCANCEL);
  EXPECT_EQ(inner, IDCANCEL);
  EXPECT_EQ(open, 2);
  SetPrompter(nullptr);
}

// While a box is open no window is blocked for Qt (the window manager's
// close and the tray icon reach the program), yet only the box and menus
// take input; the program's other windows get none, as under modality.
TEST(UiPrompter, AnOpenBoxBlocksNoWindowButTakesTheInput) {
  QWidget other;
  other.resize(200, 100);
  auto* field = new QLineEdit(&other);
  other.show();
  QMenu menu(&other);
  QAction* item = menu.addAction("Quit");
  bool triggered = false;
  QObject::connect(item, &QAction::triggered, [&] { triggered = true; });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  QWindow* blocking = nullptr;
  QString typed;
  QString inBox;
  WhenModal([&](QWidget* box) {
    blocking = QGuiApplication::modalWindow();
    QTest::keyClicks(field, "abc");
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, field->geometry().center());
    typed = field->text();
    menu.popup(other.mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, menu.actionGeometry(item).center());
    static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click();
  });
  qt::QtPrompter prompter;
  EXPECT_EQ(prompter.MessageBox(nullptr, L"Import them too?", L"Ravensight", MB_YESNO), IDNO);
  EXPECT_EQ(blocking, nullptr);
  EXPECT_EQ(typed, QString());
  EXPECT_TRUE(triggered);
  // And once it is closed, the window takes input again.
  QTest::keyClicks(field, "abc");
  EXPECT_EQ(field->text(), QString("abc"));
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
    TypeOnceRead(dialog, QString::fromStdString(dir.string()), "alert.wav");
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
    TypeOnceRead(dialog, QString::fromStdString(dir.string()), "maps");
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it
  });
  EXPECT_TRUE(prompter.ChooseFolder(nullptr, L"Folder", dir.wstring(), path));
  EXPECT_EQ(path, (dir / "maps").wstring());
}

// The save chooser's own question about a file that exists: Qt runs it as
// modal, yet it blocks no window; a quit closes it with the chooser (nothing
// chosen), and an answer still works as ever.
TEST(UiPrompter, TheChoosersOwnQuestionBlocksNothingAndClosesWithIt) {
  namespace fs = std::filesystem;
  TempDir temp("rvoverwrite");
  ASSERT_TRUE(temp.Ok());
  const fs::path file = temp.Path() / "servers.xml";
  std::ofstream(file) << "kept";
  SetPrompter(std::make_shared<qt::QtPrompter>());
  FileChooserRequest request;
  request.title = L"Type Filename to Export";
  request.initialPath = file.wstring();
  request.save = true;

  // Acts on the question once the chooser has asked it.
  auto whenAsked = [](std::function<void(QMessageBox*)> act) {
    WhenModal([act](QWidget* chooser) {
      QTimer::singleShot(0, chooser, [chooser] { static_cast<QDialog*>(chooser)->accept(); });
      auto* watch = new QTimer;
      watch->setInterval(5);
      QObject::connect(watch, &QTimer::timeout, [watch, chooser, act] {
        auto* box = chooser->findChild<QMessageBox*>();
        if (!box || !box->isVisible()) return;
        watch->stop();
        watch->deleteLater();
        act(box);
      });
      watch->start();
    });
  };
  bool blocked = true;
  int open = 0;
  bool inside = false;
  whenAsked([&](QMessageBox* box) {
    blocked = QGuiApplication::modalWindow() != nullptr;
    open = OpenPrompts();
    // A quit that closed everything goes on only when the chooser has returned.
    AfterOpenPrompts([&] { inside = OpenPrompts() > 0; });
    EXPECT_TRUE(box->text().contains("already exists")) << box->text().toStdString();
    CloseOpenPrompts();
  });
  std::wstring path = L"kept";
  EXPECT_FALSE(ChooseFile(request, path));
  EXPECT_EQ(path, L"kept");
  EXPECT_FALSE(blocked) << "the question blocks the other windows";
  EXPECT_EQ(open, 1);
  EXPECT_FALSE(inside);
  EXPECT_EQ(OpenPrompts(), 0);
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible()) << widget->metaObject()->className();

  whenAsked([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
  EXPECT_TRUE(ChooseFile(request, path));
  EXPECT_EQ(path, file.wstring());

  // A name typed without its suffix is asked about under the whole name:
  // the suffix was added after the chooser had closed, and the file was
  // replaced without a word.
  request.initialPath = (temp.Path() / "servers").wstring();
  request.defaultSuffix = L"xml";
  bool asked = false;
  whenAsked([&asked](QMessageBox* box) {
    asked = box->text().contains("servers.xml");
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_TRUE(ChooseFile(request, path));
  EXPECT_TRUE(asked);
  EXPECT_EQ(path, file.wstring());
  bool ran = false;
  AfterOpenPrompts([&] { ran = true; });
  EXPECT_TRUE(ran);
  SetPrompter(nullptr);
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

}  // namespace ui_prompter
