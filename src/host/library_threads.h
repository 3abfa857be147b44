#pragma once

namespace pyra::host {

// The threads the libraries start for themselves during the start, beyond the server
// threads, as measured: fontconfig's initialisation, which pango runs on a thread of its own
// once per process. They end again before the server threads start, but the task limit must
// leave room for them while they run.
inline constexpr unsigned kLibraryThreadsAtStart = 1;

// From the call on, the font matches and sorts that pango would start a thread for, two
// for every new font request (a size, weight or language it has not seen on that font map),
// run on the thread that asks for them, which waits for their result anyway. GLib ends the
// process when it cannot make a thread; so no visit makes one and a task limit reached
// while serving cannot end the service. Called by the start before any font is loaded.
void KeepFontLookupsOnCallingThread();

// How many such lookups have run on their caller since the process began.
unsigned long FontLookupsKeptOnCaller();

}  // namespace pyra::host
