// Test seams of proxy discovery. Nothing in the launcher calls these.
#pragma once

// Test seam: forgets the working proxy, as at the start of a run.
void ResetWorkingProxyForTesting();
