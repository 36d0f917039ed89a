/*
 * A settings pane for one server's web-administration login (user name, password, the Remember
 * choice and port) that can also open the server's "/ServerAdmin/" page in a browser. The host
 * sends RVPN_SHOWSERVER, and ShowServer copies the server's WebAdminServerData record into the
 * member strings and the controls. Each edit the user makes updates a member and marks the pane
 * dirty. RVPN_APPLY checks the port, then writes the members to the record and to the server's
 * settings key. RVPN_RESET drops the edits by reading the key again. Launch builds the URL from
 * the members, so it uses unsaved edits too.
 */
#include "gshooks/CWebAdminDlg.h"

#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "RVServices/TypedNumber.h"
#include "gshooks/WebAdminServerData.h"
#include "win/shell.h"
#include "win/text.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <stdexcept>

namespace {

// Highest port Apply accepts; the lowest is 1.
constexpr int kMaxPort = 65535;

// The default m_opener: the URL is handed to the shell as the file to open.
void OpenInBrowser(const std::wstring& url) {
  // The opener's failure has no message: the user sees no browser.
  win::ShellExecute(nullptr, nullptr, url.c_str(), nullptr, nullptr, win::SW_HIDE);
}

// Every byte but the unreserved ones as %XX, from the UTF-8 form.
std::wstring PercentEncode(const std::wstring& text) {
  // Example: the user name "a:b" becomes "a%3Ab", so a colon or "@" in a name or password cannot
  // split the credentials from the host in AdminUrl. The high nibble (c >> 4) and the low nibble
  // (c & 15) each pick one hex digit.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  // Going through UTF-8 means a non-ASCII character comes out as several %XX groups, one for each
  // of its bytes.
  for (unsigned char c : win::WideToUtf8(text)) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<wchar_t>(c);
    } else {
      out += L'%';
      out += static_cast<wchar_t>(kHex[c >> 4]);
      out += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return out;
}

// The sunken horizontal rule placed beside each heading label.
QFrame* EtchedLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

// The opener starts as OpenInBrowser, so Launch works without any setup; the controls are made
// before the layout that places them.
CWebAdminDlg::CWebAdminDlg(win::HWND hostWindow)
    : RVPluginPaneBase(L"Web Admin", {.templateId = 150, .buttonMode = 2, .resizable = false}, hostWindow),
      m_opener(OpenInBrowser) {
  m_userEdit = Named(new QLineEdit(this), 1005);
  m_passwordEdit = Named(new QLineEdit(this), 1006);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  m_rememberBox = Named(new QCheckBox(QStringLiteral("Remember password"), this), 1009);
  m_portEdit = Named(new QLineEdit(this), 1007);
  // Only digits, and an empty field, get through; the range is not checked here but in Apply.
  m_portEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_portEdit));
  auto* launch = Named(new QPushButton(QStringLiteral("Launch remote web administration"), this), 1008);
  // Keeps this button from becoming the default button, so pressing Enter in a field does not
  // launch the browser.
  launch->setAutoDefault(false);

  // Each heading takes column 0 and its rule column 1, and the fields span both columns. The
  // stretch on column 2 and row 8 keeps everything at the top left.
  auto* layout = new QGridLayout(this);
  const auto heading = [&](int row, const char* text) {
    layout->addWidget(new QLabel(QString::fromUtf8(text), this), row, 0);
    layout->addWidget(EtchedLine(this), row, 1);
  };
  heading(0, "Username:");
  layout->addWidget(m_userEdit, 1, 0, 1, 2);
  heading(2, "Password:");
  layout->addWidget(m_passwordEdit, 3, 0, 1, 2);
  layout->addWidget(m_rememberBox, 4, 0, 1, 2);
  heading(5, "Web administration port:");
  layout->addWidget(m_portEdit, 6, 0);
  layout->addWidget(launch, 7, 0, 1, 3, Qt::AlignHCenter);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(8, 1);

  // Each change signal copies the text into its member and calls Edited, which marks the pane
  // dirty unless ShowValues is loading.
  connect(m_userEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_userName = text.toStdWString();
    Edited();
  });
  connect(m_passwordEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_password = text.toStdWString();
    Edited();
  });
  connect(m_portEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_port = text.toStdWString();
    Edited();
  });
  // clicked fires only on user action, not on setChecked, so loading the box cannot mark the pane
  // dirty.
  connect(m_rememberBox, &QCheckBox::clicked, this, [this] {
    m_remember = m_rememberBox->isChecked();
    Edited();
  });
  connect(launch, &QPushButton::clicked, this, [this] { Launch(); });
}

std::wstring CWebAdminDlg::AdminUrl(const std::wstring& address, const std::wstring& userName,
                                    const std::wstring& password, const std::wstring& port) {
  std::wstring url = L"http://";
  if (!userName.empty() && !password.empty()) url += PercentEncode(userName) + L":" + PercentEncode(password) + L"@";
  url += address;
  if (port != L"80") url += L":" + port;
  url += L"/ServerAdmin/";
  return url;
}

// The session is taken to be a WebAdminServerData, which holds only for plug-ins whose traits
// choose Record::WebAdmin. The result is null while no server is shown.
gshooks::WebAdminServerData* CWebAdminDlg::Record() const {
  RVPluginServerStruct* server = m_server.Get();
  return server ? static_cast<gshooks::WebAdminServerData*>(server->session) : nullptr;
}

// RVPN_SHOWSERVER answers 0 for a server and 1 for null; every other message not handled here goes
// to the base pane.
win::LRESULT CWebAdminDlg::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  handled = true;
  switch (msg) {
    case RVPN_SHOWSERVER: {
      auto* server = reinterpret_cast<RVPluginServerStruct*>(wParam);
      ShowServer(server, lParam);
      return server ? 0 : 1;
    }
    case RVPN_APPLY:
      Apply();
      return 0;
    case RVPN_RESET:
      Reset();
      return 0;
    default:
      return RVPluginPaneBase::OnMessage(msg, wParam, lParam, handled);
  }
}

// The server is remembered even when its values are not loaded. The values load only with
// kShowSettings and a record, and the pane is then made clean because loading is not an edit.
void CWebAdminDlg::ShowServer(RVPluginServerStruct* server, win::LPARAM flags) {
  m_server.Set(server);
  if (!server || !(flags & kShowSettings)) return;
  gshooks::WebAdminServerData* record = Record();
  if (!record) return;
  m_remember = record->remember;
  m_password = record->password;
  m_userName = record->userName;
  m_port = record->port;
  ShowValues();
  ClearDirty();
}

void CWebAdminDlg::ShowValues() {
  // The controls' change signals are ours, not the user's edits.
  m_loading = true;
  // Copied first and written back last, so whatever the change signals store during loading, the
  // members end up holding exactly the shown values.
  const std::wstring user = m_userName, password = m_password, port = m_port;
  m_userEdit->setText(QString::fromStdWString(user));
  m_passwordEdit->setText(QString::fromStdWString(password));
  m_portEdit->setText(QString::fromStdWString(port));
  m_rememberBox->setChecked(m_remember);
  m_userName = user;
  m_password = password;
  m_port = port;
  m_loading = false;
}

void CWebAdminDlg::Edited() {
  if (!m_loading) MarkDirty();
}

// A clean pane writes nothing. If the key cannot be opened, the record is still updated and the
// pane made clean.
void CWebAdminDlg::Apply() {
  if (!IsDirty()) return;
  RVPluginServerStruct* server = m_server.Get();
  gshooks::WebAdminServerData* record = Record();
  if (!server || !record) return;
  // No browser opens a port the field cannot hold (99999): refused before
  // anything is stored, the fields keeping what was typed. An empty port is
  // the address's own (80).
  if (!m_port.empty() && !ReadTypedNumber(m_port, 1, kMaxPort)) {
    RVError::GetInstance()->SetError(kTypedNumberTitle,
                                     RefusedNumberText(L"web administration port", m_port, 1, kMaxPort).c_str());
    return;
  }
  record->remember = m_remember;
  record->password = m_password;
  record->port = m_port;
  record->userName = m_userName;
  QFRegTool reg;
  if (reg.OpenKey(server->settingsKey) == win::ERROR_SUCCESS) {
    const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
    // The record keeps the typed password for this session, but the key gets the password only
    // while Remember is checked; otherwise it gets an empty one.
    reg.AddCodedStr(L"Password", m_remember ? m_password : std::wstring(), pair.start, pair.step);
    reg.AddDword(L"Remember", m_remember ? 1 : 0);
    reg.AddStr(L"UserName", m_userName);
    reg.AddStr(L"Port", m_port);
    reg.CloseKey();
  }
  ClearDirty();
}

// Starts from the defaults (empty password, "Admin", "80", not remembered) and lets each stored
// value replace its own default. Unlike ReadLogin, a missing password stays empty rather than
// taking the plug-in's default.
void CWebAdminDlg::Reset() {
  RVPluginServerStruct* server = m_server.Get();
  gshooks::WebAdminServerData* record = Record();
  if (!server || !record) return;
  m_password.clear();
  m_userName = L"Admin";
  m_port = L"80";
  m_remember = false;
  QFRegTool reg;
  if (reg.OpenKey(server->settingsKey) == win::ERROR_SUCCESS) {
    const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
    try {
      reg.GetCodedStr(L"Password", m_password, pair.start, pair.step);
    } catch (const std::invalid_argument&) {
      // Stored in the clear by an older version.
      reg.GetStr(L"Password", m_password);
    }
    // A value that cannot be read as a string is skipped.
    try {
      reg.GetStr(L"UserName", m_userName);
    } catch (const std::invalid_argument&) {
    }
    try {
      reg.GetStr(L"Port", m_port);
    } catch (const std::invalid_argument&) {
    }
    reg.GetDword(L"Remember", m_remember);
    reg.CloseKey();
  }
  // The record follows what was read, so Launch and a later Apply start from the stored login.
  record->password = m_password;
  record->userName = m_userName;
  record->port = m_port;
  record->remember = m_remember;
  ShowValues();
  ClearDirty();
}

// Does nothing without a server, its settings or an opener. The address is read under the read
// bracket, which is released before the browser is started.
void CWebAdminDlg::Launch() {
  RVPluginServerStruct* server = m_server.Get();
  if (!server || !server->settings || !m_opener) return;
  std::wstring address;
  {
    RVSettingsRead read(server->settings);
    address = server->settings->GetServerAddress();
  }
  // Holds the password: handed on, never logged or shown.
  m_opener(AdminUrl(address, m_userName, m_password, m_port));
}
