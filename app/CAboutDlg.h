// The About box (dialog 200): the program's name, version and build date, a
// one-line description, a link to the project's web site and the legal
// notice. Run modally by the About command.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "app/CHyperLink.h"
#include "platform/base/WinTypes.h"
#include "res/ResourceIds.h"

class QLabel;
class QPushButton;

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
