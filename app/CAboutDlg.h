// The About box (dialog 200): the program's name, version and build date, a
// one-line description, a link to the project's web site and the legal
// notice. Run modally by the About command.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "app/CHyperLink.h"
#include "platform/WinTypes.h"

class QLabel;
class QPushButton;

constexpr unsigned IDD_ABOUTBOX = 200;
constexpr int IDC_VERSION = 1000;
constexpr int IDC_LINK = 1001;

// Texts of dialog 200 and of the version line.
constexpr unsigned IDS_VERSION = 57353;  // "版本"
constexpr unsigned IDS_ABOUT_CAPTION = 20100;
constexpr unsigned IDS_ABOUT_PRODUCT = 20101;
constexpr unsigned IDS_ABOUT_VISIT = 20102;
constexpr unsigned IDS_ABOUT_ADDRESS = 20103;
constexpr unsigned IDS_ABOUT_DESCRIPTION = 20104;
constexpr unsigned IDS_ABOUT_NOTICE1 = 20105;
constexpr unsigned IDS_ABOUT_NOTICE2 = 20106;
constexpr unsigned IDS_ABOUT_OK = 20107;

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* pParent = nullptr);
  ~CAboutDlg() override;

  // Initialises (once) and runs the dialog; IDOK or IDCANCEL.
  int DoModal();
  // Binds the link to control 1001 and writes the version line.
  BOOL OnInitDialog();

  // "版本 4.0.2 - " and the build date ("Mmm dd yyyy").
  static std::string VersionLine();
  // The date this program was built, as the compiler writes it.
  static const char* BuildDate();

  // A control by its id (IDC_VERSION, IDC_LINK, IDOK); null for others.
  QWidget* GetDlgItem(int nID) const;
  // Dialog units to pixels for this dialog's font.
  QRect MapDialogRect(int left, int top, int width, int height) const;

  WYXCtrl::CHyperLink m_link;

 private:
  void DoDataExchange();
  QLabel* AddText(unsigned nTextID, int left, int top, int width, int height);
  QWidget* AddBlackRect(int left, int top, int width, int height);
  void MakeRoomForLink();

  int m_nBaseX = 0;  // dialog base units of the font, in pixels
  int m_nBaseY = 0;
  bool m_bInitialized = false;
  QLabel* m_pVersion = nullptr;
  QPushButton* m_pOK = nullptr;
  QWidget* m_pRule1 = nullptr;
  QWidget* m_pRule2 = nullptr;
};
