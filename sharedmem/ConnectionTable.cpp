/*
 * Keeps the module's channels in one function-local vector, where a channel's index is its
 * position. OpenConnection appends only channels that got a view. CloseAllConnections deletes
 * every channel and empties the vector. Read, write and element access all find their channel
 * through the same bounds-checked lookup, and element values change only the channel's local
 * vector.
 */
#include "ConnectionTable.h"

#include <vector>

#include "DataTransfer.h"

namespace {

// Created empty at load; at unload only the vector's storage goes, the channels still in it are
// left alone (their handles go with the process).
std::vector<CDataTransfer*>& ConnectionTable() {
  static std::vector<CDataTransfer*> table;
  return table;
}

CDataTransfer* Channel(std::int32_t index) {
  std::vector<CDataTransfer*>& table = ConnectionTable();
  // The unsigned cast turns a negative index such as -1 into a value above any table size, so one
  // comparison rejects both negative and too-large indices.
  if (static_cast<std::uint32_t>(index) >= table.size()) return nullptr;
  return table[static_cast<std::uint32_t>(index)];
}

double* Element(std::int32_t index, std::int32_t element) {
  CDataTransfer* channel = Channel(index);
  if (channel == nullptr) return nullptr;
  std::vector<double>& data = channel->Data();
  if (static_cast<std::uint32_t>(element) >= data.size()) return nullptr;
  return &data[static_cast<std::uint32_t>(element)];
}

}  // namespace

std::int32_t OpenConnection(std::int32_t id, std::int32_t count) {
  auto* channel = new CDataTransfer(count, id);
  if (!channel->HasView()) {
    delete channel;
    return -1;
  }
  std::vector<CDataTransfer*>& table = ConnectionTable();
  table.push_back(channel);
  // Indices follow the order of successful opens: two opens give 0, then 1.
  return static_cast<std::int32_t>(table.size()) - 1;
}

void CloseAllConnections() {
  std::vector<CDataTransfer*>& table = ConnectionTable();
  for (CDataTransfer* channel : table) delete channel;
  // Emptying the table after the deletes makes the next open get index 0 again.
  table.clear();
}

std::int32_t ReadConnection(std::int32_t index) {
  CDataTransfer* channel = Channel(index);
  return channel != nullptr && channel->Read() ? 1 : 0;
}

std::int32_t WriteConnection(std::int32_t index) {
  CDataTransfer* channel = Channel(index);
  return channel != nullptr && channel->Write() ? 1 : 0;
}

void SetConnectionValue(std::int32_t index, std::int32_t element, double value) {
  if (double* slot = Element(index, element)) *slot = value;
}

double GetConnectionValue(std::int32_t index, std::int32_t element) {
  double* slot = Element(index, element);
  return slot != nullptr ? *slot : -1.0;
}
