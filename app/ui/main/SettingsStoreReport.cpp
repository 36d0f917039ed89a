#include "main/SettingsStoreReport.h"

#include "RVServices/RVError.h"
#include "win/text.h"

namespace SettingsStoreReport {

namespace {

std::wstring Why(const win::StoreCheck& check, const std::wstring& file) {
  // The system's words, on one line as the message quotes them.
  const std::wstring words = win::OneLine(check.detail);
  const std::wstring detail = words.empty() ? std::wstring() : L" (" + words + L")";
  switch (check.problem) {
    case win::StoreProblem::NotAFile:
    case win::StoreProblem::SideNotAFile:
      // What is there, named by the check.
      if (!words.empty()) return words;
      return L"something that is not a file is where the file should be";
    case win::StoreProblem::Damaged:
      return L"the file is damaged or is not a settings file" + detail;
    case win::StoreProblem::Newer:
      return L"the file was written by a newer version of Ravensight";
    case win::StoreProblem::ReadOnly:
      return L"the file or its folder cannot be written" + detail;
    case win::StoreProblem::Unreadable:
      return L"the file cannot be read" + detail;
    case win::StoreProblem::Full:
      return L"the disk is full" + detail;
    case win::StoreProblem::LogUnreadable:
      return L"its last changes are in \"" + file + L"-wal\", which cannot be read where nothing can be written "
             L"beside it" + detail;
    case win::StoreProblem::WritesRefused:
      return L"the file is damaged where new settings are written" + detail;
    case win::StoreProblem::TooLarge:
      return L"a change to it was left unfinished in \"" + file + L"-journal\", and the two are too large to "
             L"be checked before that change is undone" + detail;
    case win::StoreProblem::Other:
    case win::StoreProblem::None:
    case win::StoreProblem::Stopped:
      break;
  }
  return words.empty() ? L"the system gave no reason" : words;
}

// The store's names: the file Ravensight is given, and the file SQLite
// keeps (where a link is in the first's place, the file it leads to, beside
// which its log and journal are).
struct Names {
  std::wstring given;
  std::wstring file;
  bool linked() const { return given != file; }
};

// A link left leading nowhere is refused: the new file is made where it
// leads.
std::wstring MakeEmpty(const Names& names) {
  return names.linked() ? L", make an empty file in its place (touch \"" + names.file + L"\": \"" + names.given +
                              L"\" leads there)"
                        : std::wstring();
}

// The file moved aside with its log and journal, their new names in full
// (a damaged file's are those the help's command gives): SQLite reads a log
// or journal with the file only under the file's name followed by "-wal"
// or "-journal".
std::wstring MovedAside(const std::wstring& file, const wchar_t* ending) {
  const std::wstring aside = file + ending;
  return L"move \"" + file + L"\" aside to \"" + aside + L"\" (or another name), and \"" + file + L"-wal\" and \"" +
         file + L"-journal\" where they are (they may hold its last changes) to \"" + aside + L"-wal\" and \"" +
         aside + L"-journal\" (that name followed by -wal and -journal)";
}

// Moving the file aside gives a new one, whatever keeps this one from use.
// Its log and journal go with it: left behind, the log of changes not yet
// in the file is dropped when the new file is made. `lead` begins the
// sentence up to its "quit".
std::wstring Afresh(const Names& names, const std::wstring& lead, const wchar_t* ending = L".damaged") {
  return lead + L" Ravensight, " + MovedAside(names.file, ending) + MakeEmpty(names) +
         L" and start Ravensight again: it then starts afresh with settings that are saved, and the files moved "
         L"aside are kept as they are.";
}

// What reads can be carried to a new file, where writes are not kept.
std::wstring ExportAndStartAfresh(const Names& names, const std::wstring& lead) {
  return lead + L" use Full Export in the Import/Export pane of the Settings tab, quit Ravensight, " +
         MovedAside(names.file, L".damaged") + MakeEmpty(names) + L", start Ravensight again and import that export.";
}

// A side file that is not a file is moved aside; one that is a link to a
// file gives way to that file, which may hold what SQLite wrote through it.
std::wstring SideAside(const win::StoreCheck& check) {
  const bool shm = check.side.size() >= 4 && check.side.compare(check.side.size() - 4, 4, L"-shm") == 0;
  if (!check.sideLeadsTo.empty() && !shm)
    return L" Quit Ravensight, move \"" + check.sideLeadsTo + L"\" to \"" + check.side + L"\" (in the link's "
           L"place: it may hold the last changes of the settings, which are then read with them) and start "
           L"Ravensight again.";
  return L" Quit Ravensight, move \"" + check.side + L"\" aside (give it another name: it holds nothing of the "
         L"settings) and start Ravensight again: the settings are then read as they were saved.";
}

// What the user can do to see the servers again, or to start afresh with
// settings that are saved: every problem told has its way out.
std::wstring Remedy(const win::StoreCheck& check, const Names& names) {
  const std::wstring& file = names.file;
  switch (check.problem) {
    case win::StoreProblem::Damaged:
      return Afresh(names, L" Quit") +
             L" The help gives, under \"A damaged settings file\", a command that moves the three aside, and one "
             L"that then copies the servers and settings that can still be read from them into the new file: run "
             L"that one at any time while Ravensight is not running; what the new file holds by then is kept.";
    case win::StoreProblem::NotAFile:
      if (!check.linkedTo.empty())
        return L" Quit Ravensight and make the link lead to your settings file (put the file back where it leads, or "
               L"make the disk that holds it reachable), or move the link aside to start afresh with a new settings "
               L"file in its place; then start Ravensight again.";
      return L" Quit Ravensight, move what is there aside and start Ravensight again: it makes a new settings file "
             L"there.";
    case win::StoreProblem::SideNotAFile:
      return SideAside(check);
    case win::StoreProblem::Newer:
      return L" To see them, use the newer version of Ravensight." +
             Afresh(names, L" To use this version, quit", L".newer");
    case win::StoreProblem::Unreadable:
      return L" Quit Ravensight, let your user read and write it (it must be yours; chmod u+rw \"" + file +
             L"\") and start Ravensight again.";
    case win::StoreProblem::ReadOnly:
      return std::wstring(check.readable ? L" To save changes," : L" To see them and save changes,") +
             L" quit Ravensight, make the file and its folder writable and start Ravensight again.";
    case win::StoreProblem::Full:
      return check.readable ? L" Make room on that disk and start Ravensight again."
                            : L" Make room on that disk and start Ravensight again to see them.";
    case win::StoreProblem::LogUnreadable:
      return L" To see them, make that disk or folder writable, or copy \"" + file + L"\" together with \"" + file +
             L"-wal\" to a folder that can be written, and start Ravensight again.";
    case win::StoreProblem::WritesRefused:
      return ExportAndStartAfresh(names, L" To keep them,");
    case win::StoreProblem::TooLarge:
      return L" To see them, quit Ravensight, keep a copy of both files, undo that change with the command that the "
             L"help gives under \"A settings file too large to check\" and start Ravensight again.";
    case win::StoreProblem::Other:
      if (check.readable)
        return L" Quit Ravensight and start it again. Should this be told again, to keep your servers," +
               ExportAndStartAfresh(names, L"");
      return L" Quit Ravensight and start it again. Should this be told again," + Afresh(names, L" quit");
    case win::StoreProblem::None:
    case win::StoreProblem::Stopped:
      break;
  }
  return {};
}

// A log or journal found beside no file, kept under a name of its own.
std::wstring KeptAside(const win::StoreCheck& check, const std::wstring& file) {
  std::wstring text;
  for (const std::wstring& kept : check.keptAside) {
    const bool log = kept.size() >= 4 && kept.compare(kept.size() - 4, 4, L"-wal") == 0;
    const std::wstring side = log ? L"-wal" : L"-journal";
    text += std::wstring(text.empty() ? L"" : L" ") + L"The last changes of a settings file were found in \"" + file +
            side + L"\" beside " + (check.keptBesideEmptyFile ? L"an empty file of that name" : L"no such file") +
            L", and were kept as \"" + kept +
            L"\": Ravensight started with a new settings file. If you moved that settings file aside, move this "
            L"one beside it under its name followed by \"" + side + L"\" (for \"" + file + L".damaged\", \"" + file +
            L".damaged" + side + L"\"), so that its changes are read with it.";
  }
  return text;
}

std::wstring Problem(const win::StoreCheck& check, const Names& names) {
  const std::wstring& file = names.file;
  const std::wstring settings = names.linked() && check.problem != win::StoreProblem::NotAFile
                                    ? L"The settings in \"" + file + L"\" (where \"" + names.given + L"\" leads)"
                                    : L"The settings in \"" + names.given + L"\"";
  // A check the quit stopped found nothing to tell.
  if (check.problem == win::StoreProblem::None || check.problem == win::StoreProblem::Stopped) return {};
  // Whether the servers show decides what is said. Only a store that opened
  // can be read, and only these keep it from being written after it opened.
  const bool shown = check.readable && (check.problem == win::StoreProblem::ReadOnly ||
                                        check.problem == win::StoreProblem::WritesRefused ||
                                        check.problem == win::StoreProblem::Full ||
                                        check.problem == win::StoreProblem::Other);
  if (!shown)
    return settings + L" could not be opened: " + Why(check, file) +
           L". Ravensight starts without the servers and settings saved there, and nothing you change now can "
           L"be saved. " +
           // No file may be there: a folder, a link that leads nowhere.
           (check.problem == win::StoreProblem::NotAFile ? L"What is there was left as it is."
                                                         : L"The file was left as it is.") +
           Remedy(check, names);
  if (check.problem == win::StoreProblem::ReadOnly || check.problem == win::StoreProblem::WritesRefused)
    return settings + L" can be seen but not saved: " + Why(check, file) +
           L". Your servers and settings are shown as they were saved, but no change you make can be saved until "
           L"that is mended." + Remedy(check, names);
  return settings + L" cannot be saved: " + Why(check, file) +
         L". Nothing you change now can be saved until that is mended." + Remedy(check, names);
}

}  // namespace

std::wstring Text(const win::StoreCheck& check, const std::wstring& file) {
  const Names names{file, check.linkedTo.empty() ? file : check.linkedTo};
  const std::wstring problem = Problem(check, names), kept = KeptAside(check, names.file);
  return problem.empty() || kept.empty() ? problem + kept : problem + L" " + kept;
}

void Report(const win::StoreCheck& check) {
  const std::wstring text = Text(check, win::RegStoreFile());
  if (!text.empty()) RVError::GetInstance()->SetError(kTitle, text.c_str());
}

}  // namespace SettingsStoreReport
