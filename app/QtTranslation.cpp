#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslation() {
  static QTranslator* s_pTranslator = nullptr;
  if (s_pTranslator) return true;
  QCoreApplication* pApp = QCoreApplication::instance();
  if (!pApp) return false;
  // Owned by the application, so it goes with it.
  auto* pTranslator = new QTranslator(pApp);
  // The player speaks Chinese whatever the system's language, so the
  // translation is chosen by name rather than by locale.
  if (!pTranslator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(pTranslator)) {
    delete pTranslator;
    return false;
  }
  s_pTranslator = pTranslator;
  QObject::connect(pTranslator, &QObject::destroyed, [] { s_pTranslator = nullptr; });
  return true;
}
