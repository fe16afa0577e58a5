#pragma once
// Who runs a program where, as a record of the run names them.
#include <string>

std::string HostName();  // the machine's name; empty when the system has none
std::string UserName();  // the account's login name; empty when unknown
