// Test seams of the download race. Nothing in the launcher calls these.
#pragma once

#include <cstdint>

struct HttpRequest;

// The stall limit in force (0 restores kDownloadStallLimitMs).
void SetDownloadStallLimitForTesting(uint32_t milliseconds);
// The throughput floor in force (0 restores kDownloadFloorBytes).
void SetDownloadFloorForTesting(uint32_t bytes);
// The unit of the waits between the tries of a broken download (0 restores kResumeWaitUnitMs).
void SetResumeWaitUnitForTesting(uint32_t milliseconds);
// Ends the process at once (status 9, as a killed run) when the winner of a download that is
// kept on disk has delivered this many bytes (0: never).
void EndProcessAfterKeptBytesForTesting(int64_t bytes);
// Test seam for the proxy-credentials dialog: called instead of the platform's dialog with the
// request that met a 407; returns kErrorForceRetry after setting credentials on it
// (HttpApi_setProxyCredentials), anything else to give up. Null restores the platform's dialog.
using ProxyCredentialsDialogFn = int (*)(HttpRequest* request);
void SetProxyCredentialsDialogForTesting(ProxyCredentialsDialogFn dialog);
// Test seam: races whose record is still held by the race or one of its strategy threads.
int DownloadRacesAliveForTesting();
