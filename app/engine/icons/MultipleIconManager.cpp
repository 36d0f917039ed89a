#include "icons/MultipleIconManager.h"

#include "RVServices/RVError.h"
#include "win/module.h"
#include "win/text.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <system_error>
#include <vector>

namespace {

MultipleIconManager* g_instance = nullptr;

std::wstring Folded(const std::wstring& text) {
  std::wstring folded = text;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(c));
  return folded;
}

// Names of the regular files "*.rvi" (extension in any case), in name order
// without regard to case.
std::vector<std::wstring> FindRviFiles(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string raw = it->path().filename().string();
    std::wstring name = win::Utf8ToWide(raw);
    if (win::WideToUtf8(name) != raw) continue;  // a name we could not open again
    if (name.size() > 4 && Folded(name.substr(name.size() - 4)) == L".rvi") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    std::wstring fa = Folded(a), fb = Folded(b);
    return fa != fb ? fa < fb : a < b;
  });
  return names;
}

}  // namespace

MultipleIconManager* MultipleIconManager::GetInstance() {
  if (!g_instance) g_instance = new MultipleIconManager(win::GetProgramFolder());
  return g_instance;
}

MultipleIconManager* MultipleIconManager::CreateInstance(const std::wstring& programFolder) {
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
  for (int i = 0; i < kIconIdCount; ++i)
    m_ids.Push(static_cast<std::uint16_t>(kFirstIconId + 2 * i));
  // The build puts "Default.rvi" there; the program's folder may be
  // read-only, so nothing is written into it here.
  if (findPlugins(IconFolder(programFolder))) return;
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
    m_names.AddHead(copy);
  }
  return !names.empty();
}

int MultipleIconManager::PopIconId() { return m_ids.IsEmpty() ? 0 : m_ids.Pop(); }

void MultipleIconManager::PushIconId(int id) {
  const int last = kFirstIconId + 2 * (kIconIdCount - 1);
  if (id < kFirstIconId || id > last || (id - kFirstIconId) % 2) return;
  m_ids.Push(static_cast<std::uint16_t>(id));
}

const wchar_t* MultipleIconManager::GetFirstIconPluginName() const {
  void* head = m_names.GetHeadPosition();
  return static_cast<const wchar_t*>(m_names.GetNext(head));
}
