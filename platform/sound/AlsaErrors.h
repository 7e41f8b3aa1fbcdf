// ALSA reports what goes wrong inside it (a missing card, a plugin that
// cannot load its configuration) as lines on standard error, besides the
// results its calls return. Every part of the player that calls ALSA (the
// wave output, the mixer) calls RouteAlsaErrorsToLog first, so those lines go
// to the log instead of the user's terminal.
#pragma once

// Installs the handler once per process; cheap after the first call.
void RouteAlsaErrorsToLog();
