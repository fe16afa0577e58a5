#pragma once

#include <array>
#include <string>

// A list of slave channels as an operator writes it, "1,2-5,31", into channel
// bytes (byte i: CH i+1). False, with the reason in `error`, for an empty list,
// a channel outside 1..31, a reversed range or stray characters. The wizard's
// --slave and prompt and the station's lanes all read lists with it, so a list
// the station accepts is one every lane accepts.
bool ParseChannelList(const std::string& text, std::array<unsigned char, 31>& channels, std::string& error);
