// A serial port named by its device path, as only Linux names them.
#include <gtest/gtest.h>

#include <string>

#include "wizard/terminal/TerminalOptions.h"

TEST(TerminalOptions, DevicePathIsTakenAsThePort)
{
    std::string error;
    CTerminalOptions device;
    ASSERT_TRUE(device.Parse({"--port", "/dev/null"}, error)) << error;
    EXPECT_EQ(device.port.value_or(-9), -1);
    EXPECT_EQ(device.strPortDevice, "/dev/null");
}
