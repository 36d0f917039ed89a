// POP3 replies: the input is everything a server sends during one mailbox
// check (CAPA and STLS included, TLS taken as made), cut into reads of the size its first byte chooses (1 to 64), fed
// through the line assembler into the dialogue, whose outcome is then
// written into a server's live data.
//
// What the lane's table says of it: everything a POP3 server sends during one
// mailbox check, cut into reads of 1 to 64 bytes (first byte), through the line
// assembler and the dialogue, the outcome written to live data; round trips and
// rows stay bounded (seeds in corpus/pop3/)
#include "mail/LineAssembler.h"
#include "mail/MailboxCheck.h"
#include "mail/Pop3Dialogue.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + (bytes[0] & 0x3F);
  const std::string stream(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  mail::Pop3Dialogue dialogue;
  mail::LineAssembler lines;
  dialogue.Begin("user", "password", mail::Pop3Tls::IfOffered);
  std::size_t commands = 0;
  for (std::size_t at = 0; at < stream.size() && !dialogue.IsFinished(); at += step) {
    lines.Feed(std::string_view(stream).substr(at, step));
    std::string line;
    while (!dialogue.IsFinished() && lines.Next(line)) {
      dialogue.OnLine(line);
      if (dialogue.WantsTls()) {
        // As after a handshake: the clear bytes go, the login goes on.
        lines.Clear();
        dialogue.OnSecured();
      }
      if (!dialogue.TakeCommand().empty()) ++commands;
    }
  }
  // One command per reply line at most: the round trips stay bounded by the input.
  if (commands > stream.size() + 1) __builtin_trap();
  if (dialogue.Rows().size() > mail::Pop3Dialogue::kMaxRows) __builtin_trap();
  FakeServerSettings settings;
  FakeServerData data;
  data.DefineTable(mail::MailboxCheck::kUsersTable, {L"From", L"Size", L"Subject", L"Date"});
  mail::MailboxCheck::WriteOutcome(dialogue, &settings, &data);
  return 0;
}
