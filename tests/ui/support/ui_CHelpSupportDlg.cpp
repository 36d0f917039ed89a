// The Priority Support pane: the report's text (program, plug-ins, system,
// libraries), the topics, and a send that never holds up the window.
#include "ui/UiEngineFixture.h"

#include "support/CHelpSupportDlg.h"
#include "support/Help.h"
#include "support/SystemFacts.h"
#include "support/ThreadedSupportMailer.h"
#include "support/qt_pump.h"
#include "win/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <mutex>

namespace {

// Every line of the report ends in CR LF, so expected lines built here must end in kBreak too.
const std::wstring kBreak = L"\r\n";
// Nothing is mailed in these tests: the mailer is the test's own.
const std::wstring kRecipient = L"support@quillfeather.net";

// Fixed facts keep the report text the same on any machine. The libsasl2 entry has no version
// (nullopt), which drives the "Could not open" line. The pane takes this function by pointer as
// its source of facts.
SystemFacts SomeFacts() {
  SystemFacts facts;
  facts.kernel = SystemFacts::Kernel{"Linux", "6.1.0-18-amd64", "#1 SMP Debian 6.1.76-1", "x86_64"};
  facts.distribution = "Debian GNU/Linux 12 (bookworm)";
  facts.libraries = {{L"Qt", std::string("6.4.2")}, {L"libcurl", std::string("7.88.1")}, {L"libsasl2", std::nullopt}};
  return facts;
}

class SupportTest : public UiEngineTest {};

// The two booleans of Help::Body choose the program part (with its plug-in part) and the system
// part; a section that is off still has its header, with the single word Disabled.
TEST_F(SupportTest, TheReportHoldsWhatTheBoxesAskFor) {
  const std::vector<ServerPlugin*> none;
  // With both boxes off there is no Plugin Info header at all, only the question, a blank line and
  // two Disabled sections.
  EXPECT_EQ(Help::Body(L"Why?", false, false, none, SomeFacts()),
            L"Why?\r\n\r\n"
            L"********* Ravensight Info *********\r\nDisabled\r\n"
            L"************ System Info ************\r\nDisabled\r\n");
  // With the program box on and an empty plug-in list, the plug-in section still appears and says
  // NO PLUGINS LOADED.
  EXPECT_EQ(Help::Body(L"", true, false, none, SomeFacts()),
            L"\r\n\r\n"
            L"********* Ravensight Info *********\r\nRavensight\r\n3.5.7\r\n"
            L"************ Plugin Info ************\r\nNO PLUGINS LOADED\r\n"
            L"************ System Info ************\r\nDisabled\r\n");
  // The system box also brings the Library Info part. Kernel release "6.1.0-18-amd64" gives "6.1"
  // in the first line, and "6.4.2" splits into "6.4 Build: 2 (6.4.2)".
  EXPECT_EQ(Help::Body(L"Q", false, true, none, SomeFacts()),
            L"Q\r\n\r\n"
            L"********* Ravensight Info *********\r\nDisabled\r\n"
            L"************ System Info ************\r\n"
            L"Kernel Version: 6.1 (Debian GNU/Linux 12 (bookworm))\r\n"
            L"Suite: Linux x86_64\r\n"
            L"Build: 6.1.0-18-amd64 #1 SMP Debian 6.1.76-1\r\n"
            L"************ Library Info ***********\r\n"
            L"Qt: 6.4 Build: 2 (6.4.2)\r\nPlatform Build: Linux\r\n"
            L"libcurl: 7.88 Build: 1 (7.88.1)\r\nPlatform Build: Linux\r\n"
            L"libsasl2: *** Could not open ***\r\n");

  // The loaded plug-ins, in load order: name, version, handle.
  const std::wstring plugins = Help::PluginPart(MultiplePluginManager::GetInstance()->GetPlugins());
  // The expected line is the name, the version and the first 36 characters of kValidGuid, joined
  // by three spaces and ending in CR LF.
  const std::wstring valid = Plugin(kValidGuid)->GetName() + L"   " + Plugin(kValidGuid)->GetVersion() + L"   " +
                             std::wstring(kValidGuid, kValidGuid + 36) + kBreak;
  EXPECT_NE(plugins.find(valid), std::wstring::npos) << win::WideToUtf8(plugins);
  // Exactly two newline characters means the part holds two lines, the valid plug-in's and one
  // other.
  EXPECT_EQ(std::count(plugins.begin(), plugins.end(), L'\n'), 2);
}

TEST_F(SupportTest, SystemAndLibraryLinesForWhatCannotBeRead) {
  SystemFacts facts = SomeFacts();
  // With no kernel facts, the whole system part shrinks to a single failure line.
  facts.kernel.reset();
  EXPECT_EQ(Help::SystemPart(facts), L"uname Failed!!!\r\n");
  facts = SomeFacts();
  facts.distribution.clear();
  // An empty distribution becomes "Unknown Distribution". The 42-character prefix checks only the
  // first line.
  EXPECT_EQ(Help::SystemPart(facts).substr(0, 42), L"Kernel Version: 6.1 (Unknown Distribution)");
  struct Case {
    std::optional<std::string> version;
    std::wstring line;
  } cases[] = {
      {std::string("2.1.28"), L"L: 2.1 Build: 28 (2.1.28)\r\nPlatform Build: Linux\r\n"},
      {std::string("6"), L"L: 6.0 Build: 0 (6.0.0)\r\nPlatform Build: Linux\r\n"},
      {std::string("8.0.0-DEV"), L"L: 8.0 Build: 0 (8.0.0)\r\nPlatform Build: Linux\r\n"},
      {std::string("unknown"), L"L: *** Version unreadable: unknown ***\r\n"},
      {std::nullopt, L"L: *** Could not open ***\r\n"},
  };
  // Missing components are padded with zero ("6" gives 6.0.0), and a suffix after the patch is
  // dropped ("8.0.0-DEV"). Text that yields no number is shown raw as unreadable, and a nullopt
  // version gives "Could not open".
  for (const Case& c : cases) EXPECT_EQ(Help::LibraryVersion({L"L", c.version}), c.line);

  struct Release {
    const char* text;
    const char* name;
  } releases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\r\nVERSION_ID=39\r\n", "Fedora"},
      {"PRETTY_NAME='Some \"quoted\" OS'\n", "Some \"quoted\" OS"},
      {"PRETTY_NAME=\"Esc\\\"aped\"\n", "Esc\"aped"},
      {"", ""},
  };
  // PRETTY_NAME wins over NAME, and NAME is used when it is absent. Either quote kind is stripped,
  // a backslash escape is undone and CR LF line ends are accepted; empty text gives an empty name.
  for (const Release& r : releases) EXPECT_EQ(SystemFacts::DistributionName(r.text), r.name) << r.text;

  // This machine: a kernel, and the three libraries the program uses, read.
  const SystemFacts here = SystemFacts::Gather();
  // Gather reads the running machine, so this part holds only on a Linux host where all three
  // libraries load.
  ASSERT_TRUE(here.kernel.has_value());
  EXPECT_EQ(here.kernel->sysname, "Linux");
  ASSERT_EQ(here.libraries.size(), 3u);
  for (const SystemFacts::Library& library : here.libraries)
    EXPECT_TRUE(library.version.has_value()) << win::WideToUtf8(library.name);
}

TEST_F(SupportTest, SendRunsBesideTheWindowAndTellsTheResult) {
  std::mutex lock;
  std::vector<SupportMail> sent;
  std::atomic<bool> release{false};
  std::atomic<bool> answer{true};
  // The mail function blocks until release is set, which stands in for a slow mail server. It runs
  // on the mailer's thread, so each mail is recorded under the lock and the test reads it under
  // the lock too.
  auto mailer = std::make_shared<ThreadedSupportMailer>([&](const SupportMail& mail) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard guard(lock);
    sent.push_back(mail);
    return answer.load();
  });
  // Passing kRecipient gives the pane an address that Help::IsRealAddress accepts, so Send starts
  // enabled.
  CHelpSupportDlg pane(&main, mailer, &SomeFacts, kRecipient);
  main.widget.show();
  pane.show();
  EXPECT_EQ(*pane.GetName(), L"Priority Support");
  EXPECT_EQ(pane.GetButtonMode(), 1);
  EXPECT_TRUE(pane.IsResizable());
  // Controls are found by their object names; a null here would fail the later dereferences.
  auto* topics = pane.findChild<QComboBox*>("ctl1144");
  ASSERT_EQ(topics->count(), 4);
  EXPECT_EQ(topics->itemText(1), "  - Bug Report");
  EXPECT_TRUE(pane.findChild<QCheckBox*>("ctl1154")->isChecked());
  EXPECT_FALSE(pane.findChild<QCheckBox*>("ctl1155")->isChecked());

  struct Case {
    int topic;
    bool sends;
    const wchar_t* subject;
    const wchar_t* told;
  } cases[] = {
      {1, true, L"QFSoft: Ravensight (bug - priority)", CHelpSupportDlg::kSentText},
      {3, false, L"QFSoft: Ravensight (comment - priority)", CHelpSupportDlg::kFailedText},
  };
  auto* send = pane.findChild<QPushButton*>("ctl1145");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    prompter->Clear();
    // Setting release to false for each case makes the mailer block again, so the pane is caught
    // mid-send.
    release = false;
    // answer sets what the mail function returns; false makes the pane report kFailedText.
    answer = c.sends;
    topics->setCurrentIndex(c.topic);
    pane.findChild<QPlainTextEdit*>("ctl1146")->setPlainText("It stopped.\nTwice.");
    send->click();
    // The click returned while the mail server still talks: the window lives.
    EXPECT_TRUE(pane.IsSending());
    EXPECT_FALSE(send->isEnabled());
    // Sent counts stay at one per case, which shows this second click queued nothing.
    send->click();  // a second click meanwhile sends nothing more
    release = true;
    // The end of the send reaches the pane through the event loop, so events must be pumped until
    // IsSending turns false.
    ASSERT_TRUE(QtPumpUntil([&] { return !pane.IsSending(); }));
    EXPECT_TRUE(send->isEnabled());
    const auto questions = prompter->Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, c.told);
    EXPECT_EQ(questions[0].caption, L"Email");
    std::lock_guard guard(lock);
    // sent keeps its mails across cases, so the second case expects two in all.
    ASSERT_EQ(sent.size(), c.topic == 1 ? 1u : 2u);
    EXPECT_EQ(sent.back().subject, c.subject);
    EXPECT_EQ(sent.back().recipient, kRecipient);
    // rfind with position 0 is a prefix test: the body starts with the question, a blank line in
    // CR LF form, and then the report.
    EXPECT_EQ(sent.back().body.rfind(L"It stopped.\nTwice.\r\n\r\n", 0), 0u);
  }
}

TEST_F(SupportTest, WithoutARealRecipientThePaneSaysSoAndSendsNothing) {
  std::atomic<int> sends{0};
  auto mailer = std::make_shared<ThreadedSupportMailer>([&](const SupportMail&) {
    ++sends;
    return true;
  });
  // The build's default: a placeholder that reaches no one.
  EXPECT_FALSE(Help::IsRealAddress(Help::kSupportAddress));
  // Without a recipient argument the pane falls back to Help::kSupportAddress, which the line
  // above shows is not real.
  CHelpSupportDlg pane(&main, mailer, &SomeFacts);
  main.widget.show();
  pane.show();
  auto* send = pane.findChild<QPushButton*>("ctl1145");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(pane.findChild<QLabel*>("ctl1148")->text(), CHelpSupportDlg::kNoRecipientText);
  // emit bypasses the disabled button, so the slot itself must refuse to send.
  emit send->clicked();  // even a click that gets through
  EXPECT_FALSE(pane.IsSending());
  // Pending events are run so that any queued message would show up before the check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompter->Questions().empty()) << "told the user a question was sent";
  EXPECT_EQ(sends.load(), 0);

  // A real recipient: Send is on and the note is the usual one.
  CHelpSupportDlg real(&main, mailer, &SomeFacts, kRecipient);
  EXPECT_TRUE(real.findChild<QPushButton*>("ctl1145")->isEnabled());
  EXPECT_EQ(real.findChild<QLabel*>("ctl1148")->text(), "Email settings must be correct for your request to be received.");

  // A trailing dot is allowed. Localhost, .invalid and .test names are refused, as are example
  // domains in any letter case, with or without subdomains. "notexample.com" passes because the
  // match needs a dot boundary. Empty text, a missing local part or domain, and spaces are all
  // refused.
  const struct {
    const wchar_t* address;
    bool real;
  } cases[] = {
      {L"support@quillfeather.net", true},
      {L"help@mail.ravensight.org.", true},
      {L"support@localhost", false},
      {L"support@example.invalid", false},
      {L"Support@Example.COM", false},
      {L"a@docs.example.org", false},
      {L"x@notexample.com", true},
      {L"b@ravensight.example", false},
      {L"c@build.test", false},
      {L"", false},
      {L"support", false},
      {L"@quillfeather.net", false},
      {L"support@", false},
      {L"sup port@quillfeather.net", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Help::IsRealAddress(c.address), c.real) << win::WideToUtf8(c.address);
}

TEST_F(SupportTest, ASmallerWindowKeepsSendCentredAndTheNoteAtTheBottom) {
  // A mailer built from a null function is enough here, because this test never clicks Send.
  CHelpSupportDlg pane(&main, std::make_shared<ThreadedSupportMailer>(nullptr), &SomeFacts);
  main.widget.show();
  // With no parent the pane is a top-level window, so resize takes effect on it alone.
  pane.setParent(nullptr);
  pane.show();
  for (QSize size : {QSize(520, 420), QSize(360, 300)}) {
    pane.resize(size);
    // This waits up to 500 ms for the window system to apply the size; the outcome is not
    // asserted, and the geometry checks follow.
    QtPumpUntil([&] { return pane.size() == size; }, 500);
    QCoreApplication::processEvents();
    auto* send = pane.findChild<QPushButton*>("ctl1145");
    auto* note = pane.findChild<QLabel*>("ctl1148");
    auto* question = pane.findChild<QPlainTextEdit*>("ctl1146");
    // Send stays within 2 px of the centre, the note within 20 px of the bottom, Send above the
    // note, and the question box keeps more than 50 px.
    EXPECT_LE(std::abs(send->geometry().center().x() - size.width() / 2), 2) << size.width();
    EXPECT_GE(note->geometry().bottom(), size.height() - 20);
    EXPECT_LT(send->geometry().bottom(), note->geometry().top());
    EXPECT_GT(question->height(), 50);
  }
}

}  // namespace
