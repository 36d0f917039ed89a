/*
 * Builds the About Plugins pane: a sorted list of every protocol plug-in and extender, with labels
 * below that show the details of the chosen one. Each list item carries its plug-in pointer as
 * item data. Construction builds the controls, then fills the list and shows the first entry;
 * picking another entry calls ShowSelected again. Line finds labels by control name, so
 * BuildControls must run before FillList.
 */
#include "about/CPluginProperties.h"

#include "panes/PaneWidgets.h"
#include "plugins/MultiplePluginManager.h"
#include "status/CComboBoxWide.h"
#include "win/qt/bridge.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Turns the pointer stored as item data back into a plug-in. A negative index, or the placeholder
// item's 0, gives null.
ServerPluginBase* PluginAt(const QComboBox* list, int index) {
  if (index < 0) return nullptr;
  return reinterpret_cast<ServerPluginBase*>(list->itemData(index).value<quintptr>());
}

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CPluginProperties::CPluginProperties(IMainWindow* main)
    : RVHostPane(main, L"About Plugins", Traits{kTemplateId, 1, false, RV_PANEOWNER_HOST, false}) {
  BuildControls();
  FillList();
}

CPluginProperties::~CPluginProperties() = default;

QLabel* CPluginProperties::Line(int id) { return findChild<QLabel*>(ControlName(id)); }

void CPluginProperties::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  m_list = Named(new CComboBoxWide, kList);
  layout->addWidget(m_list);
  m_icon = Named(new QLabel, kIcon);
  m_icon->setAlignment(Qt::AlignCenter);
  m_icon->hide();
  layout->addWidget(m_icon);
  for (int id : {kVersion, kCredit2, kCredit4, kCredit1, kCredit3, kNotice}) {
    QLabel* label = Named(new QLabel, id);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reserves three lines of height so the layout does not jump as this credit changes length.
    if (id == kCredit4) label->setMinimumHeight(3 * label->fontMetrics().lineSpacing());
    layout->addWidget(label);
  }
  m_handle = Named(new QLineEdit, kHandle);
  m_handle->setReadOnly(true);
  m_handle->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_handle);
  layout->addStretch(1);
  // activated fires only when the user picks an entry, not when the index is set in code, hence
  // the direct ShowSelected call in FillList.
  connect(m_list, &QComboBox::activated, this, [this] { ShowSelected(); });
}

void CPluginProperties::FillList() {
  // Clears every detail line first, so with no plug-ins only the text set below is shown.
  for (int id : {kVersion, kCredit2, kCredit4, kCredit1, kCredit3, kNotice}) Line(id)->clear();
  m_handle->clear();
  MultiplePluginManager* manager = MultiplePluginManager::GetInstance();
  auto add = [this](ServerPluginBase* plugin) {
    m_list->AddSorted(Q(plugin->GetName()), QVariant::fromValue(reinterpret_cast<quintptr>(plugin)));
  };
  // Protocol plug-ins and extenders share one list, and AddSorted places each by its name.
  for (ServerPlugin* plugin : manager->GetPlugins()) add(plugin);
  for (ServerPluginExtender* extender : manager->GetExtenders()) add(extender);
  if (m_list->count() > 0) {
    m_list->setCurrentIndex(0);
    ShowSelected();
    return;
  }
  // With nothing loaded, the placeholder item carries 0, so ShowSelected on it finds no plug-in.
  Line(kCredit4)->setText(Q(ProgramString(kNoPluginsString)));
  m_list->addItem(QStringLiteral("No Plugins Found"), QVariant::fromValue<quintptr>(0));
  m_list->setCurrentIndex(0);
}

void CPluginProperties::ShowSelected() {
  ServerPluginBase* plugin = PluginAt(m_list, m_list->currentIndex());
  if (!plugin) {
    m_icon->hide();
    return;
  }
  Line(kVersion)->setText(QStringLiteral("Version ") + Q(plugin->GetVersion()));
  Line(kCredit2)->setText(Q(plugin->GetCredit2()));
  Line(kCredit4)->setText(Q(plugin->GetCredit4()));
  Line(kCredit1)->setText(Q(plugin->GetCredit1()));
  Line(kCredit3)->setText(Q(plugin->GetCredit3()));
  Line(kNotice)->setText(Q(plugin->GetNotice()));
  m_handle->setText(QStringLiteral("ID - ") + QString::fromLatin1(plugin->GetHandle().toCharString()));
  // Only protocol plug-ins have an icon. An extender, or a plug-in whose icon is null, hides the
  // icon label.
  auto* protocol = dynamic_cast<ServerPlugin*>(plugin);
  win::HICON icon = protocol ? protocol->GetIcon() : nullptr;
  if (icon) {
    m_icon->setPixmap(win::qt::ToQIcon(icon).pixmap(32, 32));
    m_icon->show();
  } else {
    m_icon->hide();
  }
  update();
}
