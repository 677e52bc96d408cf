// The daemon's open-file limit against what its connections may need at once: raised toward
// that within the hard limit, so that the caller can say at start when it still falls short.
#pragma once

namespace storaged {

// What one connection serving a request may hold at once: its socket, and the files and folder
// of the request. One waiting for a request holds its socket alone.
constexpr unsigned long kDescriptorsPerConnection = 4;
// The process's own: standard streams, listeners, signals, the log, the backend's, with room.
constexpr unsigned long kBaseDescriptors = 64;

// Enough for `serving` and `waiting` storage connections and `scrapes` metrics connections at
// once.
unsigned long DescriptorsNeeded(unsigned long serving, unsigned long waiting, unsigned long scrapes);

// Raises the soft limit to `needed` where it is lower, as far as the hard limit allows, and
// returns the limit then in force.
unsigned long RaiseDescriptorLimit(unsigned long needed);

}  // namespace storaged
