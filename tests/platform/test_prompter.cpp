// The prompter without a GUI thread: scripted answers and the default one.
#include "win/prompter.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <stdexcept>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_prompter {

using namespace win;

// Each case pairs a box type with the answer DefaultButton gives: MB_DEFBUTTONn picks the nth
// button of the set, icon and topmost bits change nothing, and a default past the last button, as
// MB_DEFBUTTON3 on MB_YESNO, gives the first.
TEST(Prompter, DefaultButtons) {
  struct Case {
    UINT type;
    int id;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON2 | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNO | MB_TOPMOST, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button
      {MB_RETRYCANCEL, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, IDCANCEL},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptedPrompter::DefaultButton(c.type), c.id) << c.type;
}

// Box answers and chooser answers are queued apart; the file and folder choosers draw from one
// chooser queue, in order.
TEST(Prompter, ScriptedAnswersInOrderThenDefaults) {
  auto scripted = std::make_shared<ScriptedPrompter>();
  SetPrompter(scripted);
  EXPECT_EQ(GetPrompter(), scripted);
  scripted->AnswerBox(IDNO);
  scripted->AnswerBox(IDCANCEL);
  scripted->AnswerPath(L"/tmp/a.wav");
  scripted->CancelChooser();
  scripted->AnswerPath(L"/srv/folder");

  EXPECT_EQ(MessageBox(nullptr, L"first", L"Ravensight", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, L"second", L"Ravensight", MB_OKCANCEL), IDCANCEL);
  // Both scripted box answers are used up, so this box gets its default, the second button of
  // MB_YESNO.
  EXPECT_EQ(MessageBox(nullptr, L"third", L"Ravensight", MB_YESNO | MB_DEFBUTTON2), IDNO);

  FileChooserRequest request;
  request.title = L"Choose a sound";
  request.initialPath = L"/tmp";
  request.filter = L"Wave files (*.wav)";
  std::wstring path = L"unchanged";
  EXPECT_TRUE(ChooseFile(request, path));
  EXPECT_EQ(path, L"/tmp/a.wav");
  path = L"unchanged";
  EXPECT_FALSE(ChooseFile(request, path));  // cancelled
  EXPECT_EQ(path, L"unchanged");
  EXPECT_TRUE(ChooseFolder(nullptr, L"Choose a folder", L"/srv", path));
  EXPECT_EQ(path, L"/srv/folder");
  EXPECT_FALSE(ChooseFolder(nullptr, L"Again", L"/srv", path));  // nothing scripted

  auto asked = scripted->Questions();
  // Every call is recorded, answered or not: three boxes, two file choosers and two folder
  // choosers make seven, so index 3 is the first file chooser and 5 the first folder chooser.
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[0].kind, ScriptedPrompter::Asked::Box);
  EXPECT_EQ(asked[0].text, L"first");
  EXPECT_EQ(asked[0].caption, L"Ravensight");
  EXPECT_EQ(asked[0].type, MB_YESNO);
  // Without a GUI thread the question is asked on the calling thread.
  EXPECT_EQ(asked[0].threadId, GetCurrentThreadId());
  EXPECT_EQ(asked[3].kind, ScriptedPrompter::Asked::File);
  EXPECT_EQ(asked[3].text, L"Choose a sound");
  // For a chooser the caption holds the initial path, not a caption.
  EXPECT_EQ(asked[3].caption, L"/tmp");
  EXPECT_EQ(asked[5].kind, ScriptedPrompter::Asked::Folder);
  EXPECT_EQ(asked[5].caption, L"/srv");

  scripted->AnswerBox(IDRETRY);
  // Clear drops the queued IDRETRY as well as the record, so the next box falls back to its
  // default, IDCANCEL.
  scripted->Clear();
  EXPECT_TRUE(scripted->Questions().empty());
  EXPECT_EQ(MessageBox(nullptr, L"t", L"c", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
  // The prompter is shared by every test; null puts back the default one.
  SetPrompter(nullptr);
}

// The default prompter prints "[caption] text" to standard error in UTF-8, answers with the
// default button and declines every chooser, leaving the path as it was.
TEST(Prompter, DefaultPrompterWritesToStandardError) {
  SetPrompter(nullptr);
  ASSERT_NE(GetPrompter(), nullptr);
  testing::internal::CaptureStderr();
  int answer = MessageBox(nullptr, L"Server \u00e9t\u00e9 is down", L"Ravensight Alert",
                          MB_YESNO | MB_DEFBUTTON2);
  std::wstring path = L"kept";
  bool chosen = ChooseFolder(nullptr, L"Pick", L"/", path);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(path, L"kept");
  EXPECT_NE(err.find("[Ravensight Alert] Server \xC3\xA9t\xC3\xA9 is down"), std::string::npos) << err;
}

namespace {
// Scripted in all but MessageBox, which throws.
class FailingPrompter : public ScriptedPrompter {
 public:
  int MessageBox(HWND, const std::wstring&, const std::wstring&, UINT) override {
    throw std::runtime_error("no display");
  }
};
}  // namespace

TEST(Prompter, AnErrorReachesTheAsker) {
  SetPrompter(std::make_shared<FailingPrompter>());
  // The prompter's exception passes through the free MessageBox to its caller.
  EXPECT_THROW(MessageBox(nullptr, L"t", L"c", MB_OK), std::runtime_error);
  SetPrompter(nullptr);
}

}  // namespace test_prompter
