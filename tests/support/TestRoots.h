#pragma once

namespace VnTest {

// Wine 8 lacks the Authenticode time-stamp chain policy (the call fails with ERROR_FILE_NOT_FOUND).
bool SystemLacksTimeStampPolicy();
// The test PKI's roots (the accepted one and the one that is on no list) in the machine's root store,
// as on a product machine; where the system lacks the time-stamp policy, the signer check runs the
// Authenticode policy the system has instead. Runs once per process.
void InstallTestRoots();

} // namespace VnTest
