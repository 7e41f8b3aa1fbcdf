/*
 * Both calls succeed at once without playing anything.
 */
#include "platform/sound/PlaySound.h"

BOOL sndPlaySoundA(const char*, UINT) { return TRUE; }
BOOL PlaySoundA(const char*, void*, DWORD) { return TRUE; }
