// Quitting while a question is open inside some pane's work (a termination,
// the Quit button, the tray menu's Quit): the window stays until that work
// has returned from its question, and then quits.
#include "ui/main/ProgramFixture.h"

#include "main/MainWindowMessages.h"
#include "win/prompter.h"
#include "win/shutdown.h"

#include <functional>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_QuitWhileAsking {

namespace {

using namespace mainwnd;

class QuitWhileAsking : public ProgramTest {
 protected:
  void TearDown() override {
    ProgramTest::TearDown();
    win::EndShutdown();
  }
  // A pane's question, during which `quit` comes in and is handled.
  void ExpectQuitAfterTheQuestion(const std::function<void()>& quit) {
    bool aliveWhileOpen = false;
    prompter->WhileNextBoxOpen([&] {
      quit();
      Pump();
      Pump();
      aliveWhileOpen = win::IsWindow(hwnd) && dialog->isVisible();
      // The quit waits for the answer without going round meanwhile.
      for (win::UINT again : {WM_SYSCOMMAND, WM_RV_TERMINATE, WM_RV_QUIT_AFTER_PROMPTS}) {
        win::MSG queued;
        EXPECT_FALSE(win::PeekMessage(&queued, hwnd, again, again)) << "message " << again;
      }
    });
    prompter->AnswerBox(win::IDNO);
    EXPECT_EQ(win::MessageBox(hwnd, L"Import them too?", L"Ravensight", win::MB_YESNO), win::IDNO);
    EXPECT_TRUE(aliveWhileOpen) << "the window went while the question was open";
    EXPECT_TRUE(win::IsWindow(hwnd));
    ASSERT_TRUE(PumpUntil([&] { return !win::IsWindow(hwnd); }, std::chrono::seconds(10)));
  }
};

TEST_F(QuitWhileAsking, ATerminationWaitsForTheQuestionToReturn) {
  ExpectQuitAfterTheQuestion([&] {
    win::BeginShutdown();
    win::PostMessage(hwnd, WM_RV_TERMINATE, 0, 0);
  });
}

TEST_F(QuitWhileAsking, TheQuitButtonWaitsForTheQuestionToReturn) {
  ExpectQuitAfterTheQuestion([&] { QTest::mouseClick(MainButton(IDC_QUIT), Qt::LeftButton); });
}

TEST_F(QuitWhileAsking, ClosingTheWindowWaitsForTheQuestionToReturn) {
  ExpectQuitAfterTheQuestion([&] { win::PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

}  // namespace

}  // namespace ui_QuitWhileAsking
