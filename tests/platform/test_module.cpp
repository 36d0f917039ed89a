// Modules: loading, reference counts, DllMain, own exports, resources.
#include "support/TempDir.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/text.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_module {

using namespace win;

namespace {

struct ModuleEvent {
  std::string module;
  unsigned reason;
  int attaches;
  HINSTANCE instance;
};

std::mutex g_eventLock;
std::vector<ModuleEvent> g_events;

std::vector<ModuleEvent> TakeEvents() {
  std::lock_guard<std::mutex> guard(g_eventLock);
  return std::exchange(g_events, {});
}

std::wstring Fixture(const std::wstring& name) { return GetProgramFolder() + L"/fixtures/" + name; }
const std::wstring kModuleName = L"RVTestModule.rvplugin";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The fixture module's DllMain finds this through GetProcAddress(program).
extern "C" void rvtest_module_event(const char* module, unsigned reason, int attaches,
                                    HINSTANCE instance) {
  std::lock_guard<std::mutex> guard(g_eventLock);
  g_events.push_back({module, reason, attaches, instance});
}

TEST(Module, LoadCountsReferencesAndDetachesOnLastFree) {
  TakeEvents();
  HMODULE h = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(h, nullptr) << WideToUtf8(GetLoadError());
  auto events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].reason, DLL_PROCESS_ATTACH);
  EXPECT_EQ(events[0].attaches, 1);
  EXPECT_EQ(events[0].instance, h);

  EXPECT_EQ(LoadLibrary(Fixture(kModuleName)), h);  // counted, not attached again
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(GetModuleHandle(kModuleName.c_str()), h);
  EXPECT_EQ(GetModuleHandle(Fixture(kModuleName).c_str()), h);
  EXPECT_EQ(GetModuleFileName(h), Fixture(kModuleName));

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(GetModuleHandle(kModuleName.c_str()), h);

  EXPECT_TRUE(FreeLibrary(h));
  events = TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].reason, DLL_PROCESS_DETACH);
  EXPECT_EQ(events[0].instance, h);

  // A dead handle is refused everywhere.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetModuleHandle(kModuleName.c_str()), nullptr);
  EXPECT_EQ(GetProcAddress(h, "rvtest_attach_count"), nullptr);
  EXPECT_EQ(GetModuleFileName(h), L"");
  std::wstring text;
  EXPECT_FALSE(LoadString(h, 1, text));
}

TEST(Module, ReloadAttachesAgainWithFreshStatics) {
  for (int round = 0; round < 3; ++round) {
    TakeEvents();
    HMODULE h = LoadLibrary(Fixture(kModuleName));
    ASSERT_NE(h, nullptr) << WideToUtf8(GetLoadError());
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(h, "rvtest_attach_count"));
    ASSERT_NE(count, nullptr);
    // Statics start at zero again: the library really left memory.
    EXPECT_EQ(count(), 1) << "round " << round;
    EXPECT_TRUE(FreeLibrary(h));
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].reason, DLL_PROCESS_ATTACH);
    EXPECT_EQ(events[1].reason, DLL_PROCESS_DETACH);
  }
}

TEST(Module, LoadsAndFreesFromManyThreadsStayPaired) {
  TakeEvents();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 40; ++i) {
        HMODULE h = LoadLibrary(Fixture(kModuleName));
        ASSERT_NE(h, nullptr);
        EXPECT_NE(GetProcAddress(h, "rvtest_attach_count"), nullptr);
        EXPECT_TRUE(FreeLibrary(h));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(GetModuleHandle(kModuleName.c_str()), nullptr);
  // One load or unload at a time: attach and detach strictly alternate, and
  // every attach finds fresh statics.
  auto events = TakeEvents();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.size() % 2, 0u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].reason, i % 2 == 0 ? DLL_PROCESS_ATTACH : DLL_PROCESS_DETACH) << i;
    EXPECT_EQ(events[i].attaches, 1) << i;
  }
}

TEST(Module, RefusedAttachFailsTheLoadWithoutDetach) {
  TakeEvents();
  setenv("RVTEST_REFUSE_ATTACH", "1", 1);
  HMODULE h = LoadLibrary(Fixture(kModuleName));
  unsetenv("RVTEST_REFUSE_ATTACH");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_NE(GetLoadError().find(L"DllMain"), std::wstring::npos);
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(GetModuleHandle(kModuleName.c_str()), nullptr);

  h = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TakeEvents().size(), 1u);
  FreeLibrary(h);
}

TEST(Module, AModuleIsNamedByThePathItWasLoadedFrom) {
  TempDir dir("rvmodule");
  ASSERT_TRUE(dir.Ok());
  std::string link = (dir / "Linked.rvplugin").string();
  ASSERT_EQ(symlink(WideToUtf8(Fixture(kModuleName)).c_str(), link.c_str()), 0);
  HMODULE h = LoadLibrary(Utf8ToWide(link));
  ASSERT_NE(h, nullptr) << WideToUtf8(GetLoadError());
  EXPECT_EQ(GetModuleFileName(h), Utf8ToWide(link));
  // The same file by another name is the same module.
  EXPECT_EQ(LoadLibrary(Fixture(kModuleName)), h);
  EXPECT_EQ(GetModuleHandle(Fixture(kModuleName).c_str()), h);
  EXPECT_EQ(GetModuleHandle(Utf8ToWide(link).c_str()), h);
  EXPECT_EQ(GetModuleHandle(L"Linked.rvplugin"), h);
  FreeLibrary(h);
  FreeLibrary(h);
}

TEST(Module, MissingOrBrokenFilesFailWithTheLoaderText) {
  struct Case {
    std::wstring path;
    std::wstring inText;
  } cases[] = {
      {Fixture(L"NoSuchModule.rvplugin"), L"NoSuchModule.rvplugin"},
      {GetProgramFolder(), L""},                                      // a folder
      {Fixture(L"rvtest_record_args"), L""},                           // a program, not a library
      {Utf8ToWide(std::getenv("RV_TEST_DATA")) + L"/fixtures/test_module/icon16.png", L""},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(c.path), nullptr) << WideToUtf8(c.path);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(GetLoadError().empty());
    EXPECT_NE(GetLoadError().find(c.inText), std::wstring::npos) << WideToUtf8(GetLoadError());
  }
}

// A library cut short would be mapped past the file's end and fault on first
// touch; it is refused like any other file that is no library.
TEST(Module, LibrariesCutShortAreRefusedBeforeTheyAreMapped) {
  const std::string whole = ReadBytes(WideToUtf8(Fixture(kModuleName)));
  ASSERT_GT(whole.size(), 8192u);
  TempDir dir("rvmodulecut");
  ASSERT_TRUE(dir.Ok());
  const std::size_t cuts[] = {20, 64, 4096, 20000 % whole.size(), whole.size() / 2, whole.size() - 1};
  for (std::size_t cut : cuts) {
    const std::string path = (dir / ("Cut" + std::to_string(cut) + ".rvplugin")).string();
    std::ofstream(path, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(cut));
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(Utf8ToWide(path)), nullptr) << cut;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << cut;
    EXPECT_NE(GetLoadError().find(L"cut short"), std::wstring::npos) << WideToUtf8(GetLoadError());
  }
  // The whole file still loads.
  const std::string copy = (dir / "Whole.rvplugin").string();
  std::ofstream(copy, std::ios::binary) << whole;
  HMODULE h = LoadLibrary(Utf8ToWide(copy));
  EXPECT_NE(h, nullptr) << WideToUtf8(GetLoadError());
  if (h) FreeLibrary(h);
}

TEST(Module, GetProcAddressFindsOnlyTheModulesOwnExports) {
  HMODULE plain = LoadLibrary(Fixture(L"RVTestPlain.rvplugin"));
  ASSERT_NE(plain, nullptr) << WideToUtf8(GetLoadError());
  HMODULE module = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(module, nullptr);

  auto value = reinterpret_cast<int (*)()>(GetProcAddress(plain, "rvtest_plain_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);
  EXPECT_EQ(GetProcAddress(plain, "DllMain"), nullptr);
  // malloc comes from libc, a dependency: dlsym would find it, we must not.
  ASSERT_NE(dlsym(RTLD_DEFAULT, "malloc"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(plain, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // The same for a symbol of libRVServices, which the module links.
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&win::GetModuleFileName), &info), 0);
  ASSERT_NE(info.dli_sname, nullptr);
  void* handle = dlopen(WideToUtf8(Fixture(kModuleName)).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(dlsym(handle, info.dli_sname), nullptr);  // what the check is there for
  dlclose(handle);
  EXPECT_EQ(GetProcAddress(module, info.dli_sname), nullptr);
  EXPECT_EQ(GetProcAddress(module, "rvtest_hidden"), nullptr);
  EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);

  // The program is a module too, with its own exports only.
  EXPECT_EQ(GetProcAddress(GetModuleHandle(nullptr), "rvtest_module_event"),
            reinterpret_cast<void*>(&rvtest_module_event));
  EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr);

  FreeLibrary(module);
  FreeLibrary(plain);
}

// An export marked as an indirect function runs its resolver, the module's
// own code, inside the lookup; that code may read the module's resources.
TEST(Module, AnIndirectFunctionsResolverMayCallBackIntoTheLayer) {
  HMODULE module = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(module, nullptr) << WideToUtf8(GetLoadError());
  auto value = reinterpret_cast<int (*)()>(GetProcAddress(module, "rvtest_ifunc_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 11);  // "Test Module"
  FreeLibrary(module);
}

TEST(Module, ModulesAreFoundByAddress) {
  HMODULE plain = LoadLibrary(Fixture(L"RVTestPlain.rvplugin"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(GetModuleFromAddress(GetProcAddress(plain, "rvtest_plain_value")), plain);

  HMODULE program = GetModuleHandle(nullptr);
  EXPECT_EQ(GetModuleFromAddress(reinterpret_cast<void*>(&rvtest_module_event)), program);
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(GetModuleFileName(program), Utf8ToWide(exe));
  EXPECT_EQ(GetModuleFileName(nullptr), Utf8ToWide(exe));
  std::wstring folder = GetProgramFolder();
  EXPECT_EQ(Utf8ToWide(exe).rfind(folder + L"/", 0), 0u);
  EXPECT_NE(folder.back(), L'/');

  // A library linked at start-up is a module that stays.
  HMODULE services = GetModuleFromAddress(reinterpret_cast<void*>(&win::LoadLibrary));
  ASSERT_NE(services, nullptr);
  EXPECT_NE(services, program);
  std::wstring servicesPath = GetModuleFileName(services);
  EXPECT_EQ(servicesPath.substr(servicesPath.rfind(L'/') + 1), L"libRVServices.so");
  EXPECT_EQ(GetModuleFromAddress(reinterpret_cast<void*>(&win::FreeLibrary)), services);

  int onStack = 0;
  EXPECT_EQ(GetModuleFromAddress(&onStack), nullptr);
  FreeLibrary(plain);
  EXPECT_EQ(GetModuleFromAddress(reinterpret_cast<void*>(&rvtest_module_event)), program);
}

// A module that never unregisters its class, registered under no module of
// its own (as a plug-in whose DllMain was not found) or under its own:
// unloading drops the class and the procedure of its live window, so the
// copy loaded next registers anew and only its own procedure is called.
TEST(Module, AnUnloadedModulesClassesAndProceduresGoWithIt) {
  for (bool ownHandle : {false, true}) {
    SCOPED_TRACE(ownHandle ? "its own handle" : "no handle");
    HWND first = nullptr;
    for (int copy = 0; copy < 2; ++copy) {
      HMODULE plain = LoadLibrary(Fixture(L"RVTestPlain.rvplugin"));
      ASSERT_NE(plain, nullptr);
      auto registerClass = reinterpret_cast<WORD (*)(HINSTANCE)>(GetProcAddress(plain, "rvtest_plain_register"));
      auto procedure = reinterpret_cast<std::intptr_t>(GetProcAddress(plain, "rvtest_plain_procedure"));
      ASSERT_NE(registerClass, nullptr);
      const HINSTANCE instance = ownHandle ? plain : nullptr;
      SetLastError(0);
      EXPECT_NE(registerClass(instance), 0) << "error " << GetLastError() << " in copy " << copy;
      HWND window = CreateWindow(L"RVTestPlainClass", L"", instance);
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(GetWindowLongPtr(window, GWLP_WNDPROC), procedure);
      EXPECT_NE(SendMessage(window, WM_USER, 0, 0), 0);
      if (copy == 0) first = window;
      EXPECT_TRUE(FreeLibrary(plain));

      SetLastError(0);
      EXPECT_EQ(CreateWindow(L"RVTestPlainClass", L"", instance), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
      // The windows live on, without the code they had.
      for (HWND left : {first, window}) {
        EXPECT_TRUE(IsWindow(left));
        EXPECT_EQ(GetWindowLongPtr(left, GWLP_WNDPROC), 0);
        EXPECT_EQ(SendMessage(left, WM_USER, 0, 0), 0);
      }
      if (copy == 1) {
        EXPECT_TRUE(DestroyWindow(window));
      }
    }
    EXPECT_TRUE(DestroyWindow(first));
  }
}

TEST(Resources, StringTableOfAModule) {
  HMODULE h = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(h, nullptr);
  const std::wstring line24 =
      L"Line one\r\nTab\there \"quoted\" back\\slash \u00e9 \u00e9 \u20ac \U0001D11E";
  struct Case {
    UINT id;
    std::wstring text;
  } cases[] = {{1, L"Test Module"},
               {3, L"B32E02E1-2F94-11d5-9614-0040333C2E7E"},
               {4, L"NULL"},  // a text like any other
               {24, line24}};
  for (const auto& c : cases) {
    std::wstring text;
    EXPECT_TRUE(LoadString(h, c.id, text)) << c.id;
    EXPECT_EQ(text, c.text);
    wchar_t buffer[512];
    EXPECT_EQ(LoadString(h, c.id, buffer, 512), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::wstring(buffer), c.text);
  }

  // Truncated to bufferMax - 1 and terminated; nothing for a zero buffer.
  wchar_t small[5] = {L'x', L'x', L'x', L'x', L'x'};
  EXPECT_EQ(LoadString(h, 1, small, 5), 4);
  EXPECT_EQ(std::wstring(small), L"Test");
  EXPECT_EQ(LoadString(h, 1, small, 0), 0);

  // 8-bit form in Windows-1252: the euro sign is 0x80, the clef has no byte.
  char ansi[512];
  int n = LoadStringA(h, 24, ansi, 512);
  std::string a(ansi, n);
  EXPECT_EQ(a.substr(a.size() - 5), "\xE9 \x80 ?");
  EXPECT_EQ(LoadStringA(h, 3, ansi, 50), 36);
  EXPECT_STREQ(ansi, "B32E02E1-2F94-11d5-9614-0040333C2E7E");

  std::wstring text = L"old";
  SetLastError(0);
  EXPECT_FALSE(LoadString(h, 2, text));
  EXPECT_EQ(text, L"");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  wchar_t buffer[16] = {L'x'};
  EXPECT_EQ(LoadString(h, 2, buffer, 16), 0);
  EXPECT_EQ(buffer[0], L'\0');

  HMODULE plain = LoadLibrary(Fixture(L"RVTestPlain.rvplugin"));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(LoadString(plain, 1, text));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(LoadIcon(plain, 120), nullptr);
  FreeLibrary(plain);
  FreeLibrary(h);
}

// A file's strings read without loading it: a refused plug-in still tells
// whose it is. Whatever is no such library, or is damaged, tells nothing.
TEST(Resources, StringsOfAFileThatIsNotLoaded) {
  const std::wstring module = Fixture(kModuleName);
  std::wstring text;
  EXPECT_TRUE(LoadFileString(module, 3, text));
  EXPECT_EQ(text, L"B32E02E1-2F94-11d5-9614-0040333C2E7E");
  EXPECT_TRUE(LoadFileString(module, 24, text));
  EXPECT_EQ(text, L"Line one\r\nTab\there \"quoted\" back\\slash \u00e9 \u00e9 \u20ac \U0001D11E");
  EXPECT_EQ(GetModuleHandle(module.c_str()), nullptr) << "read, not loaded";

  TempDir dir("rvfilestring");
  const std::string bytes = ReadBytes(WideToUtf8(module));
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return Utf8ToWide((dir / name).string());
  };
  ASSERT_EQ(mkfifo((dir / "pipe.rvplugin").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::wstring path;
    UINT id;
  } cases[] = {
      {"a missing id", module, 2},
      {"a library without a table", Fixture(L"RVTestPlain.rvplugin"), 1},
      {"a named pipe (never opened to wait)", Utf8ToWide((dir / "pipe.rvplugin").string()), 3},
      {"a missing file", Utf8ToWide((dir / "gone.rvplugin").string()), 3},
      {"a text file", write("text.rvplugin", "STRING 3 \"guid\"\n"), 3},
      {"the first half of the library", write("half.rvplugin", bytes.substr(0, bytes.size() / 2)), 3},
      {"the headers alone", write("head.rvplugin", bytes.substr(0, 64)), 3},
  };
  for (const Case& c : cases) {
    text = L"old";
    EXPECT_FALSE(LoadFileString(c.path, c.id, text)) << c.what;
    EXPECT_EQ(text, L"") << c.what;
  }
  // Every byte of the library damaged in turn: nothing is read out of bounds
  // (the sanitizer lanes run this), and most copies still tell the string.
  std::string damaged = bytes;
  int told = 0;
  const std::wstring copy = write("damaged.rvplugin", bytes);
  for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 4096); at += 7) {
    damaged[at] = static_cast<char>(damaged[at] ^ 0xA5);
    write("damaged.rvplugin", damaged);
    if (LoadFileString(copy, 3, text)) ++told;
    damaged[at] = bytes[at];
  }
  EXPECT_GT(told, 0);
}

TEST(Resources, IconsOutliveTheirModule) {
  std::string png = ReadBytes(std::string(std::getenv("RV_TEST_DATA")) +
                              "/fixtures/test_module/icon16.png");
  ASSERT_FALSE(png.empty());
  HMODULE h = LoadLibrary(Fixture(kModuleName));
  ASSERT_NE(h, nullptr);
  HICON icon = LoadIcon(h, 120);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIcon(h, 120), icon);  // shared
  EXPECT_EQ(LoadIcon(h, 121), nullptr);
  HICON copy = CopyIcon(icon);
  ASSERT_NE(copy, nullptr);
  FreeLibrary(h);

  for (HICON i : {icon, copy}) {
    IconData data;
    ASSERT_TRUE(GetIconData(i, data));
    ASSERT_NE(data.png, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.png), data.pngSize), png);
    EXPECT_EQ(data.width, 16);
    EXPECT_EQ(data.height, 16);
    EXPECT_EQ(data.argb, nullptr);
  }
  EXPECT_TRUE(DestroyIcon(icon));  // a shared icon stays
  IconData data;
  EXPECT_TRUE(GetIconData(icon, data));
  EXPECT_TRUE(DestroyIcon(copy));
  EXPECT_FALSE(GetIconData(copy, data));
  EXPECT_FALSE(DestroyIcon(copy));
}

TEST(Resources, IconsFromPixels) {
  std::vector<std::uint32_t> pixels = {0xFF0000FF, 0x80FF0000, 0x00000000, 0xFFFFFFFF,
                                       0xFF00FF00, 0x12345678};
  HICON icon = CreateIconFromPixels(3, 2, pixels.data());
  ASSERT_NE(icon, nullptr);
  IconData data;
  ASSERT_TRUE(GetIconData(icon, data));
  EXPECT_EQ(data.png, nullptr);
  EXPECT_EQ(data.width, 3);
  EXPECT_EQ(data.height, 2);
  EXPECT_EQ(std::vector<std::uint32_t>(data.argb, data.argb + 6), pixels);
  pixels[0] = 0;  // the icon holds its own copy
  EXPECT_EQ(data.argb[0], 0xFF0000FFu);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(GetIconData(icon, data));

  EXPECT_EQ(CreateIconFromPixels(0, 2, pixels.data()), nullptr);
  EXPECT_EQ(CreateIconFromPixels(2, 2, nullptr), nullptr);
  EXPECT_EQ(CreateIconFromPixels(100000, 100000, pixels.data()), nullptr);
}

}  // namespace test_module
