/*
 * Builds the Timing pane and keeps its values in members that mirror the controls. Show reads the
 * server's settings into the members and then into the controls, with m_showing set so the control
 * signals do not mark the pane dirty. Each user change updates its member and calls MarkDirty.
 * Apply reads the members and the typed refresh text, checks the interval, writes and saves the
 * settings, and ticks the server; only a successful save clears the dirty mark.
 */
#include "timing/CTimingDlg.h"

#include "RVServices/QFNumber.h"
#include "RVServices/SaveFailure.h"
#include "panes/PaneControls.h"
#include "panes/PaneMessages.h"
#include "panes/ServerAccess.h"
#include "panes/SettingsSection.h"
#include "servers/MultipleServerManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// One refresh unit: its label and its seconds, which FillLists stores as item data.
struct Unit {
  const char* text;
  int seconds;
};
// Ordered smallest to largest; Show searches from the end for the largest unit that divides the
// rate.
constexpr Unit kUnits[] = {{"seconds", 1}, {"minute(s)", 60}, {"hour(s)", 3600}, {"day(s)", 86400}, {"week(s)", 604800}};
// Shortest refresh interval in seconds; for a stored rate of 1 to 9 seconds, Show displays 10.
constexpr int kMinimumRate = 10;
// Range of the time-out slider.
constexpr int kTimeoutMin = 1;
constexpr int kTimeoutMax = 25;

// The time lists start off; Show and the start/stop box turn them on.
QComboBox* DropList(int id) {
  auto* list = RVHostPane::Named(new QComboBox, id);
  list->setEnabled(false);
  return list;
}

// The buddy lets the label's & key move focus to the control.
QLabel* Caption(const char* text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

CTimingDlg::CTimingDlg(IMainWindow* main)
    : RVHostPane(main, L"Timing", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  BuildControls();
  FillLists();
}

CTimingDlg::~CTimingDlg() = default;

void CTimingDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Auto-refresh"));
  layout->addWidget(EtchedLine());

  m_refresh = Named(new QLineEdit, kRefresh);
  // Digits only, so no sign reaches the number; the field may still be empty.
  m_refresh->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_refresh));
  m_refresh->setMaximumWidth(90);
  m_unit = Named(new QComboBox, kUnit);
  auto* every = new QHBoxLayout;
  every->addWidget(Caption("&Refresh Server Every: ", m_refresh));
  every->addWidget(m_refresh);
  every->addWidget(m_unit);
  every->addStretch(1);
  layout->addLayout(every);

  m_startStopBox = Named(new QCheckBox("&Enable Auto Start/Stop"), kStartStop);
  layout->addWidget(m_startStopBox);

  m_startHourList = DropList(kStartHour);
  m_startMinuteList = DropList(kStartMinute);
  m_startAmPmList = DropList(kStartAmPm);
  m_stopHourList = DropList(kStopHour);
  m_stopMinuteList = DropList(kStopMinute);
  m_stopAmPmList = DropList(kStopAmPm);
  auto* times = new QGridLayout;
  times->addWidget(new QLabel("Start Time"), 0, 0);
  times->addWidget(Caption("&Hour", m_startHourList), 0, 1);
  times->addWidget(m_startHourList, 0, 2);
  times->addWidget(Caption("&Minute", m_startMinuteList), 0, 3);
  times->addWidget(m_startMinuteList, 0, 4);
  times->addWidget(Caption("&A.M./P.M.", m_startAmPmList), 0, 5);
  times->addWidget(m_startAmPmList, 0, 6);
  times->addWidget(new QLabel("Stop Time"), 1, 0);
  times->addWidget(Caption("Ho&ur", m_stopHourList), 1, 1);
  times->addWidget(m_stopHourList, 1, 2);
  times->addWidget(Caption("M&inute", m_stopMinuteList), 1, 3);
  times->addWidget(m_stopMinuteList, 1, 4);
  times->addWidget(Caption("A.&M./P.M.", m_stopAmPmList), 1, 5);
  times->addWidget(m_stopAmPmList, 1, 6);
  times->setColumnStretch(7, 1);
  layout->addLayout(times);

  layout->addWidget(new QLabel("Timeout"));
  layout->addWidget(EtchedLine());
  m_timeoutSlider = Named(new QSlider(Qt::Horizontal), kTimeout);
  m_timeoutSlider->setRange(kTimeoutMin, kTimeoutMax);
  m_timeoutSlider->setPageStep(5);
  m_timeoutSlider->setTickPosition(QSlider::TicksBelow);
  m_timeoutSlider->setTickInterval(1);
  auto* slider = new QGridLayout;
  slider->addWidget(new QLabel("1-fast"), 0, 0);
  slider->addWidget(m_timeoutSlider, 0, 1);
  slider->addWidget(new QLabel("slow-25"), 0, 2);
  slider->addWidget(new QLabel("Timeout Setting"), 1, 1, Qt::AlignHCenter);
  layout->addLayout(slider);
  layout->addStretch(1);

  connect(m_refresh, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_refreshText = text.toStdWString();
    // Show sets the text with m_showing on, so loading the settings leaves the pane clean.
    if (!m_showing) MarkDirty();
  });
  connect(m_unit, &QComboBox::activated, this, [this](int index) { OnUnitChosen(index); });
  connect(m_startStopBox, &QCheckBox::clicked, this, [this] { OnStartStopClicked(); });
  auto chosen = [this](QComboBox* list, int& member) {
    // The reference is to a member of this pane, and the connection ends when the pane is
    // destroyed.
    connect(list, &QComboBox::activated, this, [this, list, &member](int index) {
      if (index < 0) return;
      // The item data is the hour or minute itself, not the row.
      member = list->itemData(index).toInt();
      MarkDirty();
    });
  };
  chosen(m_startHourList, m_startHour);
  chosen(m_startMinuteList, m_startMinute);
  chosen(m_stopHourList, m_stopHour);
  chosen(m_stopMinuteList, m_stopMinute);
  auto amPm = [this](QComboBox* list, bool& member) {
    connect(list, &QComboBox::activated, this, [this, &member](int index) {
      if (index < 0) return;
      // Row 0 is A.M., as FillLists adds it first.
      member = index == 0;
      MarkDirty();
    });
  };
  amPm(m_startAmPmList, m_startAm);
  amPm(m_stopAmPmList, m_stopAm);
  // The time-out is taken when a drag ends; steps by keyboard, wheel or a
  // click beside the handle end at once.
  connect(m_timeoutSlider, &QSlider::sliderReleased, this, [this] { OnTimeoutSet(m_timeoutSlider->value()); });
  connect(m_timeoutSlider, &QSlider::valueChanged, this, [this](int value) {
    // During a drag the value is skipped until sliderReleased; during Show it is not a user
    // change.
    if (!m_timeoutSlider->isSliderDown() && !m_showing) OnTimeoutSet(value);
  });
}

void CTimingDlg::FillLists() {
  for (const Unit& unit : kUnits) m_unit->addItem(unit.text, unit.seconds);
  for (QComboBox* hours : {m_startHourList, m_stopHourList})
    for (int hour = 1; hour <= 12; ++hour) hours->addItem(QString::number(hour), hour);
  for (QComboBox* minutes : {m_startMinuteList, m_stopMinuteList})
    for (int minute = 0; minute <= 50; minute += 10)
      minutes->addItem(QString("%1").arg(minute, 2, 10, QChar('0')), minute);
  for (QComboBox* amPm : {m_startAmPmList, m_stopAmPmList}) {
    amPm->addItem("A.M.", 1);
    amPm->addItem("P.M.", 0);
  }
}

void CTimingDlg::OnServerChanged(win::WPARAM wParam, win::LPARAM flags) {
  m_server = ServerFromMessage(wParam);
  // Without the settings flag only the server is tracked, and the controls keep their values.
  if (flags & RVPN_FLAG_SETTINGS) Show();
}

void CTimingDlg::EnableTimeLists(bool enable) {
  for (QComboBox* list : {m_startHourList, m_startMinuteList, m_startAmPmList, m_stopHourList, m_stopMinuteList,
                          m_stopAmPmList})
    list->setEnabled(enable);
}

void CTimingDlg::OnStartStopClicked() {
  m_startStop = m_startStopBox->isChecked();
  EnableTimeLists(m_startStop);
  MarkDirty();
}

void CTimingDlg::OnUnitChosen(int index) {
  if (index < 0) return;
  // Both index and factor are kept: Apply reads the factor for the rate and the index for the
  // error text.
  m_unitIndex = index;
  m_unitFactor = m_unit->itemData(index).toInt();
  MarkDirty();
}

void CTimingDlg::OnTimeoutSet(int value) {
  m_timeout = value;
  MarkDirty();
}

void CTimingDlg::Show() {
  RVSettings* settings = SettingsOf(m_server.get());
  // With no settings the controls keep what they showed.
  if (!settings) return;
  int rate = 0;
  {
    SettingsRead read(settings);
    // All values are read in one read scope; the number and unit are derived after it closes.
    rate = settings->GetRefreshRate();
    m_startAm = settings->GetStartAmPm();
    m_stopAm = settings->GetStopAmPm();
    m_startStop = settings->GetStartStopEnable();
    m_startHour = settings->GetStartHour();
    m_startMinute = settings->GetStartMinute();
    m_stopHour = settings->GetStopHour();
    m_stopMinute = settings->GetStopMinute();
    m_timeout = settings->GetTimeout();
  }
  // The largest unit that divides the rate; a rate of 0 divides by all.
  int number = rate <= 9 ? kMinimumRate : rate;
  m_unitIndex = 0;
  for (int i = static_cast<int>(std::size(kUnits)) - 1; i > 0; --i) {
    if (rate % kUnits[i].seconds == 0) {
      number = rate / kUnits[i].seconds;
      m_unitIndex = i;
      break;
    }
  }
  m_unitFactor = kUnits[m_unitIndex].seconds;

  m_showing = true;
  m_refresh->setText(QString::number(number));
  m_unit->setCurrentIndex(m_unitIndex);
  m_startAmPmList->setCurrentIndex(m_startAm ? 0 : 1);
  m_stopAmPmList->setCurrentIndex(m_stopAm ? 0 : 1);
  // A stored minute not on a step of 10 selects the step below it, so 35 shows as 30; hours 1 to
  // 12 map to rows 0 to 11.
  m_startMinuteList->setCurrentIndex(m_startMinute / 10);
  m_stopMinuteList->setCurrentIndex(m_stopMinute / 10);
  m_startHourList->setCurrentIndex(m_startHour - 1);
  m_stopHourList->setCurrentIndex(m_stopHour - 1);
  m_startStopBox->setChecked(m_startStop);
  EnableTimeLists(m_startStop);
  m_timeoutSlider->setValue(m_timeout);
  m_showing = false;
  ClearDirty();
}

int CTimingDlg::RefreshRateFor(int number, int unitSeconds) {
  // A number of seconds is raised to 10, so (5, 1) gives 10. Larger units are clamped so the
  // product fits an int: a billion weeks becomes 3550 weeks, or 2147040000 seconds.
  if (unitSeconds <= 1) return std::max(number, kMinimumRate);
  // A negative number gives 0, which the settings refuse.
  return std::clamp(number, 0, INT_MAX / unitSeconds) * unitSeconds;
}

void CTimingDlg::Apply() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  // Saturating: an overlong number is the largest int, never a wrapped one.
  const int number = QFLeadingInt(m_refreshText);
  const int rate = RefreshRateFor(number, m_unitFactor);
  // In seconds the rate is already at least 10, so only 0 of a larger unit lands here.
  if (rate < kMinimumRate) {
    // No interval at all (0 of a unit, or nothing typed): refused before
    // anything is stored, and the field keeps what was typed.
    const std::wstring typed =
        m_refreshText.empty()
            ? std::wstring(L"without a number")
            : L"\"" + m_refreshText + L" " + QString::fromLatin1(kUnits[m_unitIndex].text).toStdWString() + L"\"";
    RVError::GetInstance()->SetError(
        L"Settings Error", (L"The refresh interval " + typed +
                            L" was not applied: the shortest interval is 10 seconds. The field keeps what you typed; "
                            L"correct it and press Apply, or press Reset to show the stored settings again.")
                               .c_str());
    return;
  }
  // The number used is shown: one raised to the shortest interval, or cut
  // to the longest.
  if (const QString used = QString::number(rate / m_unitFactor); m_refresh->text() != used) m_refresh->setText(used);
  {
    SettingsWrite write(settings);
    // A value a setter refuses leaves the stored one.
    settings->SetStartStopEnable(m_startStop);
    settings->SetStartAmPm(m_startAm);
    settings->SetStartHour(m_startHour);
    settings->SetStartMinute(m_startMinute);
    settings->SetStopAmPm(m_stopAm);
    settings->SetStopHour(m_stopHour);
    settings->SetStopMinute(m_stopMinute);
    settings->SetTimeout(m_timeout);
    settings->SetRefreshRate(rate);
  }
  const bool saved = settings->Save() == RV_OK;
  // The server is ticked even when the save fails, so the values now in the settings take effect
  // at once.
  MultipleServerManager::GetInstance()->TickServer(m_server->handle, &m_server->index);
  if (!saved) {
    // The pane stays dirty, so the values can be applied again.
    ReportSaveFailure();
    return;
  }
  ClearDirty();
}
