#include "transport/PortIdentity.h"

#include "transport/ComDevices.h"

// The device the index opens names the adapter: a lane's own device, a
// setting's, or the system's own port.
CPortIdentity IdentifyComPort(int port) { return IdentifyDevice(ComDevicePath(port)); }
