#include "ui/CLongFileDialog.h"

#include <iconv.h>
#include <QFileInfo>
#include <QLineEdit>
#include <cctype>

#include "platform/base/AsciiCase.h"
#include "platform/base/MessageBox.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"

namespace {

constexpr int IDCANCEL = 2;

// "desc|patterns|desc|patterns||" as the dialog's name filters.
QStringList ParseFilter(const char* filter) {
  QStringList out;
  if (!filter) return out;
  const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString desc = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (desc.isEmpty() && patterns.isEmpty()) break;
    // The dialog reads the patterns from the last parentheses of the text.
    if (desc.endsWith(QLatin1Char(')')) && desc.contains(QStringLiteral("(") + patterns + QStringLiteral(")")))
      out << desc;
    else
      out << desc + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return out;
}

// Length of a UTF-8 sequence from its first byte; 0 for a byte that cannot
// start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

// The limit is the one the system's multi-byte code page (GBK, code page 936)
// sets, so a path is measured as it would be there: one byte for ASCII and
// for the few single-byte extras (the euro sign), two for every other
// character GBK holds, Chinese among them. A character GBK cannot hold
// becomes the one-byte "?" there, and a byte that is no UTF-8 at all stays
// one byte. Without a GBK converter every non-ASCII character counts two.
std::size_t CodePageLength(const std::string& path) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  const bool bConverter = cd != reinterpret_cast<iconv_t>(-1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t n = SequenceLength(static_cast<unsigned char>(path[i]));
    bool bValid = n > 0 && i + n <= path.size();
    for (std::size_t k = 1; bValid && k < n; ++k) bValid = (static_cast<unsigned char>(path[i + k]) & 0xC0) == 0x80;
    if (!bValid) {
      ++total;
      ++i;
      continue;
    }
    if (n == 1) {
      ++total;
    } else if (!bConverter) {
      total += 2;
    } else {
      char in[4];
      char out[8];
      path.copy(in, n, i);
      char* pIn = in;
      char* pOut = out;
      std::size_t inLeft = n;
      std::size_t outLeft = sizeof(out);
      if (iconv(cd, &pIn, &inLeft, &pOut, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        ++total;
      } else {
        total += sizeof(out) - outLeft;
      }
    }
    i += n;
  }
  if (bConverter) iconv_close(cd);
  return total;
}

CLongFileDialog::CLongFileDialog(BOOL bOpenFileDialog, const char* defaultExt, const char* fileName, DWORD flags,
                                 const char* filter, QWidget* parent, int maxPath, const char* extensions)
    : QFileDialog(parent),
      m_dwFlags(flags | OFN_ENABLESIZING),
      m_strDefExt(defaultExt ? defaultExt : ""),
      m_nMaxPath(maxPath),
      m_strExtensions(extensions ? extensions : ""),
      m_bOpenFileDialog(bOpenFileDialog),
      m_filters(ParseFilter(filter)) {
  // The platform's own dialog cannot be kept open from here, so a refused
  // name would close it anyway.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (!m_filters.isEmpty()) setNameFilters(m_filters);
  if (fileName && *fileName) selectFile(QString::fromUtf8(fileName));
}

void CLongFileDialog::ApplyRequest() {
  if (!m_strTitle.empty()) setWindowTitle(QString::fromUtf8(m_strTitle));
  setDefaultSuffix(QString::fromUtf8(m_strDefExt));
  if (m_bOpenFileDialog)
    setFileMode((m_dwFlags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  setOption(QFileDialog::ReadOnly, false);
  setSizeGripEnabled((m_dwFlags & OFN_ENABLESIZING) != 0);
  if (!m_filters.isEmpty()) {
    const int index = m_nFilterIndex >= 1 && m_nFilterIndex <= m_filters.size() ? m_nFilterIndex : 1;
    selectNameFilter(m_filters[index - 1]);
  }
}

int CLongFileDialog::DoModal() {
  ApplyRequest();
  const int result = exec();
  if (result != QDialog::Accepted) return IDCANCEL;
  const qsizetype index = m_filters.indexOf(selectedNameFilter());
  m_nFilterIndex = index >= 0 ? static_cast<int>(index) + 1 : 0;
  return IDOK;
}

std::string CLongFileDialog::GetPathName() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? std::string() : files.front().toStdString();
}

void CLongFileDialog::accept() {
  if (IsFileAboutToBeReturned() && OnFileNameOK()) return;
  QFileDialog::accept();
}

// Folders (typed, chosen, or "..") are entered and a missing file gets the
// dialog's own "not found" answer; only a file the dialog would hand back
// is checked.
bool CLongFileDialog::IsFileAboutToBeReturned() const {
  if (fileMode() == QFileDialog::Directory) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  if (const auto* pEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); pEdit && pEdit->text() == "..")
    return false;
  for (const QString& file : files) {
    const QFileInfo info(file);
    if (info.isDir()) return false;
    if (!info.exists() && (fileMode() == QFileDialog::ExistingFile || fileMode() == QFileDialog::ExistingFiles))
      return false;
  }
  return true;
}

BOOL CLongFileDialog::OnFileNameOK() { return CheckPathName(GetPathName()); }

BOOL CLongFileDialog::CheckPathName(const std::string& path) const {
  const std::size_t length = CodePageLength(path);
  if (m_nMaxPath > 0 && length > static_cast<std::size_t>(m_nMaxPath)) {
    const unsigned id = m_bOpenFileDialog ? IDS_PATH_TOO_LONG_OPEN : IDS_PATH_TOO_LONG_SAVE;
    ShowMessageBox(FormatPrintf(LoadResString(id), path.c_str()), MB_OK);
    return TRUE;
  }
  if (m_strExtensions.empty()) return FALSE;

  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = m_strExtensions.find(';', start);
    const std::string piece = m_strExtensions.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (EndsWithNoCase(path, piece)) return FALSE;
    if (sep == std::string::npos) break;
    start = sep + 1;
  }

  std::string list = m_strExtensions;
  for (char& c : list)
    if (c == ';') c = ' ';
  // "%%" of the text stands for "%"; a path holding "%%" is shown as it is.
  const std::string format = LoadResString(IDS_DIALOG_BAD_EXTENSION);
  std::string message;
  for (std::size_t from = 0;;) {
    const std::size_t at = format.find("%%", from);
    message +=
        FormatNumbered(format.substr(from, at == std::string::npos ? std::string::npos : at - from), {path, list});
    if (at == std::string::npos) break;
    message += '%';
    from = at + 2;
  }
  // Long names are where the system is known to shorten paths.
  if (length >= 255) message += "\r\n\r\n" + ResString(IDS_LONG_NAME_NOTE);
  ShowMessageBox(message, MB_OK);
  return TRUE;
}
