#pragma once

// Shutdown signalling shared by every connection thread: stalls, slow answers
// and keep-alive waits end early once a stop has been requested.
void RequestStop();
bool StopRequested();

// Sleeps up to `seconds`; returns false when a stop cut the wait short.
bool SleepUnlessStopped(double seconds);
