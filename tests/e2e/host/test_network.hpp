#pragma once

namespace selvaro::testing {

// A network monitor the tests switch on and off, in place of the desktop's, so a test can say
// when the network comes back. Installed only when SELVARO_TEST_NETWORK_MONITOR is set, before
// anything asks GIO for its monitor; it starts without a network.
void installTestNetworkMonitor();

// Says the network is (un)available, as the desktop's monitor would; false when the test monitor
// is not the one in use.
bool setTestNetworkAvailable(bool available);

}  // namespace selvaro::testing
