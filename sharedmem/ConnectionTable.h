// The library's table of shared-memory channels. Callers hold indices into it; the table owns
// the channels. Each library that links this module has a table of its own.
#pragma once

#include <cstdint>

// Index of the new channel, or -1 when the channel could not be opened (no view): such a
// channel is not kept.
std::int32_t OpenConnection(std::int32_t id, std::int32_t count);
void CloseAllConnections();
// 1 once the channel's values are copied, 0 when they could not be (the channel reported why) or
// the index names no channel.
std::int32_t ReadConnection(std::int32_t index);
std::int32_t WriteConnection(std::int32_t index);
// An index that names no channel, or an element beyond the channel's count, is ignored
// (Set) or reads -1.0 (Get).
void SetConnectionValue(std::int32_t index, std::int32_t element, double value);
double GetConnectionValue(std::int32_t index, std::int32_t element);
