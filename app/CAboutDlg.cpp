/*
 * Builds the About dialog in code. It fixes the dialog font, derives base units from that font,
 * and places every control by converting dialog-unit rectangles to pixels through MapDialogRect.
 * The constructor lays out the icon, labels, two black rules, the link and the OK button.
 * OnInitDialog runs once, from DoModal: it lets the link fit itself, widens the dialog if the link
 * sticks out, and writes the version line.
 */
#include "app/CAboutDlg.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/Version.h"
#include "platform/base/MessageBox.h"
#include "platform/base/MulDiv.h"
#include "res/StringTable.h"

namespace {

// Dialog 200, in dialog units.
constexpr int kDialogWidth = 220;
constexpr int kDialogHeight = 140;
constexpr int kMargin = 5;  // of the separator lines to the dialog's edges
constexpr int kIconSizePx = 32;
constexpr int IDCANCEL = 2;

QString Text(unsigned id) { return QString::fromUtf8(LoadResString(id)); }

}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_link(nullptr) {
  setWindowTitle(Text(IDS_ABOUT_CAPTION));
  setModal(true);

  // The dialog's own font, 宋体 9 points where it is installed; the
  // desktop's Chinese font stands in for it elsewhere.
  QFont dialogFont = font();
  dialogFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                          QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                          QStringLiteral("WenQuanYi Micro Hei")});
  dialogFont.setPointSize(9);
  setFont(dialogFont);

  // Dialog base units as the system derives them from the dialog font: the
  // average width of the Latin letters, and the line height.
  const QFontMetrics fm(dialogFont);
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Horizontal base unit: average letter width, halved and rounded up. Example: 52 letters 338 px
  // wide gives 338/26 = 13, then (13+1)/2 = 7. The max with 1 keeps mapped sizes from collapsing
  // to zero.
  m_nBaseX = std::max(1, (letters / 26 + 1) / 2);
  m_nBaseY = std::max(1, fm.height());

  auto* pIcon = new QLabel(this);
  pIcon->setPixmap(QApplication::windowIcon().pixmap(kIconSizePx, kIconSizePx));
  pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The label is grown to at least 32 px square, so the icon pixmap is never clipped by a small
  // font's mapping.
  const QRect iconRect = MapDialogRect(5, 5, 20, 20);
  pIcon->setGeometry(QRect(iconRect.topLeft(),
                           QSize(std::max(iconRect.width(), kIconSizePx), std::max(iconRect.height(), kIconSizePx))));

  AddText(IDS_ABOUT_PRODUCT, 38, 13, 168, 8);
  m_pVersion = AddText(IDS_VERSION, 12, 28, 200, 8);
  AddText(IDS_ABOUT_VISIT, 12, 40, 123, 10);

  m_link.setParent(this);
  m_link.setText(Text(IDS_ABOUT_ADDRESS));
  m_link.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_link.setGeometry(MapDialogRect(140, 40, 75, 8));

  QLabel* pDescription = AddText(IDS_ABOUT_DESCRIPTION, 12, 51, 187, 32);
  pDescription->setWordWrap(true);

  // The rule starts 5 units in and spans 220 − 2·5 = 210 units, leaving equal margins on both
  // sides.
  m_pRule1 = AddBlackRect(kMargin, 86, kDialogWidth - 2 * kMargin, 1);
  AddText(IDS_ABOUT_NOTICE1, 12, 89, 194, 8);
  AddText(IDS_ABOUT_NOTICE2, 12, 99, 194, 8);
  m_pRule2 = AddBlackRect(kMargin, 109, kDialogWidth - 2 * kMargin, 1);

  m_pOK = new QPushButton(Text(IDS_ABOUT_OK), this);
  m_pOK->setGeometry(MapDialogRect(85, 119, 50, 14));
  m_pOK->setDefault(true);
  m_pOK->setAutoDefault(true);
  connect(m_pOK, &QPushButton::clicked, this, &QDialog::accept);

  // Starting size; MakeRoomForLink may later widen it, never narrow it.
  setFixedSize(MapDialogRect(0, 0, kDialogWidth, kDialogHeight).size());
}

CAboutDlg::~CAboutDlg() = default;

QRect CAboutDlg::MapDialogRect(int left, int top, int width, int height) const {
  // Horizontal dialog units are quarters of m_nBaseX; vertical ones are eighths of m_nBaseY.
  // Example: with bases 7 and 12, the OK button's left edge 85 becomes 85·7/4, about 149 px.
  return QRect(MulDiv(left, m_nBaseX, 4), MulDiv(top, m_nBaseY, 8), MulDiv(width, m_nBaseX, 4),
               MulDiv(height, m_nBaseY, 8));
}

QLabel* CAboutDlg::AddText(unsigned nTextID, int left, int top, int width, int height) {
  auto* pLabel = new QLabel(Text(nTextID), this);
  pLabel->setTextFormat(Qt::PlainText);
  pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pLabel->setGeometry(MapDialogRect(left, top, width, height));
  return pLabel;
}

QWidget* CAboutDlg::AddBlackRect(int left, int top, int width, int height) {
  auto* pRect = new QWidget(this);
  pRect->setAutoFillBackground(true);
  QPalette pal = pRect->palette();
  pal.setColor(QPalette::Window, Qt::black);
  pRect->setPalette(pal);
  QRect r = MapDialogRect(left, top, width, height);
  // A one-unit-high rule maps to baseY/8 px, which can round to zero for small fonts; the clamp
  // keeps it visible.
  r.setHeight(std::max(1, r.height()));
  pRect->setGeometry(r);
  return pRect;
}

QWidget* CAboutDlg::GetDlgItem(int nID) const {
  switch (nID) {
    case IDC_VERSION: return m_pVersion;
    // The method is const but hands out a mutable pointer to a member, hence the cast.
    case IDC_LINK: return const_cast<WYXCtrl::CHyperLink*>(&m_link);
    case IDOK: return m_pOK;
    default: return nullptr;
  }
}

void CAboutDlg::DoDataExchange() {
  // Fitting must come first, so that the overflow check sees the link's final width.
  m_link.PreSubclassWindow();
  MakeRoomForLink();
}

// The link is as wide as its address once fitted; when that reaches past
// the dialog's margin, the dialog grows to hold it rather than cut it off.
void CAboutDlg::MakeRoomForLink() {
  const int margin = MapDialogRect(kMargin, 0, 0, 0).left();
  // Example: dialog 385 px wide, link right edge 389, margin 9 px gives extra = 389 + 1 + 9 − 385
  // = 14.
  const int extra = m_link.geometry().right() + 1 + margin - width();
  if (extra <= 0) return;
  const int w = width() + extra;
  // The rules grow by the same amount so their right margin is kept, and OK is re-centred on the
  // new width.
  for (QWidget* pRule : {m_pRule1, m_pRule2}) pRule->resize(pRule->width() + extra, pRule->height());
  m_pOK->move((w - m_pOK->width()) / 2, m_pOK->y());
  setFixedSize(w, height());
}

BOOL CAboutDlg::OnInitDialog() {
  // Without this guard, a second DoModal would refit the link and could widen the dialog again.
  if (m_bInitialized) return TRUE;
  m_bInitialized = true;
  DoDataExchange();
  m_pVersion->setText(QString::fromStdString(VersionLine()));
  m_pOK->setFocus(Qt::OtherFocusReason);
  return TRUE;
}

int CAboutDlg::DoModal() {
  OnInitDialog();
  // Any other ending, such as Escape or the close button, counts as cancel.
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

const char* CAboutDlg::BuildDate() { return __DATE__; }

std::string CAboutDlg::VersionLine() { return ResString(IDS_VERSION) + " " + kPlayerVersion + " - " + BuildDate(); }
