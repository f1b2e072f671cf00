#pragma once

// Initialises libcurl once for the process (before the first handle).
void CurlGlobalInit();
