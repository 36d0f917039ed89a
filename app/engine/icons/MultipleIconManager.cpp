/*
 * Owns one process-wide instance. On construction it fills the tray-icon id pool and lists the
 * icon plug-in files, checking each with the reader and naming faulty ones through the error
 * window. GetInstance makes the instance lazily for the data folder, or CreateInstance makes it
 * earlier for a given folder; whichever runs first wins. DestroyInstance frees it, so a later
 * GetInstance builds a new one. Names live as heap wide strings in a PtrList, which the destructor
 * frees. Ids are even numbers, handed out and taken back through a stack.
 */
#include "icons/MultipleIconManager.h"

#include "RVServices/RVError.h"
#include "host/ProgramFiles.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/IconPluginReader.h"
#include "win/module.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// Null until the first GetInstance or CreateInstance, and null again after DestroyInstance.
MultipleIconManager* g_instance = nullptr;

std::wstring Folded(const std::wstring& text) {
  std::wstring folded = text;
  // Used only to compare names; files are always opened under their own spelling.
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(c));
  return folded;
}

// Names of the regular files "*.rvi" (extension in any case), in name order
// without regard to case.
std::vector<std::wstring> FindRviFiles(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  // The error code ends the loop at the first failure, so a missing or unreadable folder gives an
  // empty list instead of throwing.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // A link to a regular file counts, since the status check follows links.
    if (!it->is_regular_file(ec)) continue;
    const std::string raw = it->path().filename().string();
    std::wstring name = win::Utf8ToWide(raw);
    if (win::WideToUtf8(name) != raw) continue;  // a name we could not open again
    // "Moon.RVI" folds to ".rvi" and is kept; a file named just ".rvi" is not, since the name must
    // be longer than four characters.
    if (name.size() > 4 && Folded(name.substr(name.size() - 4)) == L".rvi") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring fa = Folded(a), fb = Folded(b);
    // Names equal after folding fall back to case-sensitive order, so "A.rvi" comes before
    // "a.rvi".
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

// What is wrong with an icon plug-in file, in words for the user that follow
// its name; empty when the reader draws every picture from it.
std::wstring Fault(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    return L"cannot be read (" + win::Utf8ToWide(std::strerror(errno)) +
           L"), so servers that use it show the pictures of \"" + DefaultIconPlugin::kFileName + L"\"";
  IconPictureSet pictures;
  IconPluginReader::Reach reach;
  // The reader's return value is not used: reach.end alone chooses the message, and ShortRow
  // covers the refused file.
  IconPluginReader::Read(in, pictures, &reach);
  // This names the first picture not read whole. A file that ends right after "big3" gives
  // reach.pictures 5 and names "big4".
  const std::wstring picture =
      reach.pictures < IconPictureSet::kCount ? win::Utf8ToWide(IconPictureSet::Keyword(reach.pictures)) : L"";
  switch (reach.end) {
    case IconPluginReader::Reach::End::Done:
      return {};
    case IconPluginReader::Reach::End::ShortRow:
      return L"is damaged: a line of its picture \"" + picture + L"\" is shorter than 16 characters, so no tray icon is drawn "
             L"from it";
    case IconPluginReader::Reach::End::LongLine:
      return L"is damaged: a line longer than " + std::to_wstring(IconPluginReader::kMaxLineLength) +
             L" characters ends it before its picture \"" + picture +
             L"\" is whole, so that picture and the ones after it are blank in the tray icons drawn from it";
    case IconPluginReader::Reach::End::FileEnd:
      break;
  }
  return L"is damaged: its pictures from \"" + picture + L"\" on are missing, so they are blank in the tray icons drawn from it";
}

}  // namespace

MultipleIconManager* MultipleIconManager::GetInstance() {
  if (!g_instance) g_instance = new MultipleIconManager(ProgramFiles::DataFolder());
  return g_instance;
}

MultipleIconManager* MultipleIconManager::CreateInstance(const std::wstring& programFolder) {
  // An existing instance is returned as is; programFolder is then ignored.
  if (!g_instance) g_instance = new MultipleIconManager(programFolder);
  return g_instance;
}

void MultipleIconManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

std::filesystem::path MultipleIconManager::IconFolder(const std::wstring& programFolder) {
  return std::filesystem::path(win::WideToUtf8(programFolder)) / win::WideToUtf8(kFolderName);
}

MultipleIconManager::MultipleIconManager(const std::wstring& programFolder) {
  // Pushes 2224, 2226, ... up to 2224 + 2 * 249 = 2722, so the first PopIconId gives 2722. The
  // step of two leaves n + 1 free for a server's second icon.
  for (int i = 0; i < kIconIdCount; ++i)
    m_ids.Push(static_cast<std::uint16_t>(kFirstIconId + 2 * i));
  // The build puts "Default.rvi" there; the program's folder may be
  // read-only, so nothing is written into it here.
  if (findPlugins(IconFolder(programFolder))) return;
  // Reached only when the folder yields no .rvi name at all; a folder of faulty files gets its own
  // per-file reports instead.
  RVError::GetInstance()->SetError(L"Icon Plugin Error", L"Couldn't find or create icon plugin");
}

MultipleIconManager::~MultipleIconManager() {
  while (!m_names.IsEmpty()) delete[] static_cast<wchar_t*>(m_names.RemoveHead());
}

bool MultipleIconManager::findPlugins(const std::filesystem::path& folder) {
  const std::vector<std::wstring> names = FindRviFiles(folder);
  for (const std::wstring& name : names) {
    auto* copy = new wchar_t[name.size() + 1];
    std::wmemcpy(copy, name.c_str(), name.size() + 1);
    // AddHead reverses the sorted order: for "A.rvi" and "B.rvi" the head is "B.rvi", which
    // GetFirstIconPluginName then returns.
    m_names.AddHead(copy);
    // Still offered (the user may mend it while the program runs), but named
    // once here rather than drawing blanks without a word.
    const std::filesystem::path path = folder / win::WideToUtf8(name);
    // Fault opens and parses the file again on its own, apart from the listing.
    const std::wstring fault = Fault(path);
    if (!fault.empty())
      RVError::GetInstance()->SetError(L"Icon Plugin Error", (L"The icon plug-in \"" + win::Utf8ToWide(path.string()) +
                                                              L"\" " + fault +
                                                              L". Replace the file, or choose another icon in a "
                                                              L"server's Icon Settings.")
                                                                 .c_str());
  }
  // True with any listed file, even a faulty one.
  return !names.empty();
}

int MultipleIconManager::PopIconId() { return m_ids.IsEmpty() ? 0 : m_ids.Pop(); }

void MultipleIconManager::PushIconId(int id) {
  const int last = kFirstIconId + 2 * (kIconIdCount - 1);
  // For example, 2225 (odd) and 2724 (past the last id, 2722) are dropped.
  if (id < kFirstIconId || id > last || (id - kFirstIconId) % 2) return;
  m_ids.Push(static_cast<std::uint16_t>(id));
}

const wchar_t* MultipleIconManager::GetFirstIconPluginName() const {
  void* head = m_names.GetHeadPosition();
  return static_cast<const wchar_t*>(m_names.GetNext(head));
}
