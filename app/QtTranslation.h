// Qt's own texts (the file dialog's labels and buttons, the message boxes'
// buttons) in Simplified Chinese, like the player's own.
#pragma once

// Installs Qt's Simplified Chinese translation on the running application,
// once per process. False when the translation is not installed; Qt's texts
// then stay English.
bool InstallQtTranslation();
