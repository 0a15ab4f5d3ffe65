// Test seams of archive signatures. Nothing in the launcher calls these.
#pragma once

// Forgets the process-wide key (tests).
void UnloadSignatureKeyForTesting();
